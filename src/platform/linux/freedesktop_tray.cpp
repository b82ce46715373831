// The tray item: a StatusNotifierItem with its menu over com.canonical.dbusmenu,
// registered with the StatusNotifierWatcher (again whenever a watcher appears).
// Without a watcher on an X11 display a GtkStatusIcon stands in, which embeds
// into an XEmbed tray when there is one.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/freedesktop.h"
#include "platform/linux/freedesktop_bus.h"

namespace velnor::linux_backend {
namespace {

using platform::TrayEvent;
using platform::TrayMenuEntry;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kTitle = "벨노르 메신저";
constexpr const char* kItemId = "kr.velnor.messenger";

// GDBus checks incoming calls and property reads against these declarations. That is what lets
// item_call and menu_call unpack arguments with fixed format strings, and item_get and menu_get
// answer by name.
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>
)XML";

GDBusNodeInfo* introspection() {
  // Parsed once, on first use. A parse failure stays null, and start() then treats the tray as
  // having no bus.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// The protocol's pixmap: ARGB32 in network byte order, row by row.
GVariant* pixmap_variant(const RgbaImage& image) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
  if (n > 0 && image.pixels.size() == n * 4) {
    std::vector<std::uint8_t> argb(n * 4);
    // Each RGBA byte quadruple is rotated to ARGB. For example, (10, 20, 30, 255) becomes (255,
    // 10, 20, 30).
    for (std::size_t i = 0; i < n; ++i) {
      argb[i * 4 + 0] = image.pixels[i * 4 + 3];
      argb[i * 4 + 1] = image.pixels[i * 4 + 0];
      argb[i * 4 + 2] = image.pixels[i * 4 + 1];
      argb[i * 4 + 3] = image.pixels[i * 4 + 2];
    }
    // The bytes are copied into the GVariant, so the local argb buffer may go out of scope.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(image.width),
                          static_cast<gint32>(image.height), bytes);
  }
  return g_variant_builder_end(&list);
}

// dbusmenu labels treat "_" as the mnemonic mark; ours have none.
std::string menu_label(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// Serves one StatusNotifierItem and its dbusmenu on the session bus. Setters may be called from
// any thread: they update the shared state under mutex_, emit the D-Bus change signal, then queue
// the GTK-side update. D-Bus handlers answer from the same state, and user choices reach on_click_
// and on_menu_ only through later(), after the reply has been sent. A GtkStatusIcon stands in
// whenever no watcher is present on an X11 display.
class SniTray : public platform::TrayIcon, public std::enable_shared_from_this<SniTray> {
 public:
  explicit SniTray(const platform::TraySpec& spec)
      : on_click_(spec.on_click), on_menu_(spec.on_menu), entries_(spec.menu), tooltip_(spec.tooltip),
        icon_(spec.icon) {}

  // The watch, the name and the registered objects all carry this as raw user data. They are
  // undone first, so no bus callback can reach a half-destroyed tray.
  ~SniTray() override {
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (own_id_) g_bus_unown_name(own_id_);
    if (connection_) {
      if (item_reg_) g_dbus_connection_unregister_object(connection_, item_reg_);
      if (menu_reg_) g_dbus_connection_unregister_object(connection_, menu_reg_);
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_icon_) g_object_unref(status_icon_);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (menu_) gtk_widget_destroy(GTK_WIDGET(menu_));
  }

  // UI thread.
  void start(GDBusConnection* connection) {
    connection_ = connection;
    // Without a bus connection or interface data, the X11 fallback is the only way to show
    // anything.
    if (!connection_ || !introspection()) {
      show_fallback(true);
      return;
    }
    static const GDBusInterfaceVTable item_vtable = {&SniTray::item_call, &SniTray::item_get, nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable = {&SniTray::menu_call, &SniTray::menu_get, nullptr, {}};
    // No destroy notify is passed. The registrations borrow this, and the destructor unregisters
    // them.
    item_reg_ = g_dbus_connection_register_object(
        connection_, kItemPath, g_dbus_node_info_lookup_interface(introspection(), kItemInterface),
        &item_vtable, this, nullptr, nullptr);
    menu_reg_ = g_dbus_connection_register_object(
        connection_, kMenuPath, g_dbus_node_info_lookup_interface(introspection(), kMenuInterface),
        &menu_vtable, this, nullptr, nullptr);
    static std::atomic<int> counter{0};
    // The name is unique per process and per tray. For example, the first tray of process 4242
    // owns "org.kde.StatusNotifierItem-4242-1".
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    own_id_ = g_bus_own_name_on_connection(
        connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          // Registration needs both our name and a watcher. Each callback sets its flag and tries,
          // so the two may arrive in either order.
          static_cast<SniTray*>(self)->name_acquired_ = true;
          static_cast<SniTray*>(self)->try_register();
        },
        nullptr, this, nullptr);
    watch_id_ = g_bus_watch_name_on_connection(
        connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          auto* t = static_cast<SniTray*>(self);
          t->watcher_present_ = true;
          t->try_register();
        },
        [](GDBusConnection*, const gchar*, gpointer self) {
          auto* t = static_cast<SniTray*>(self);
          t->watcher_present_ = false;
          // A vanished watcher can no longer show the item, so the XEmbed fallback takes over
          // where the display allows it.
          t->show_fallback(true);
        },
        this, nullptr);
  }

  void set_tooltip(const std::string& text) override {
    {
      std::lock_guard lock(mutex_);
      // Unchanged text returns early, so no NewToolTip signal is sent.
      if (tooltip_ == text) return;
      tooltip_ = text;
    }
    // The signal carries no data. Hosts re-read ToolTip through item_get, which is why tooltip_ is
    // set before emitting.
    emit_item("NewToolTip");
    ui([text](SniTray& t) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (t.status_icon_) gtk_status_icon_set_tooltip_text(t.status_icon_, text.c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
    });
  }

  void set_icon(const RgbaImage& icon) override {
    {
      std::lock_guard lock(mutex_);
      icon_ = icon;
    }
    emit_item("NewIcon");
    // The image is re-read from icon_ on the UI thread, so after rapid updates the latest icon
    // wins.
    ui([](SniTray& t) { t.update_status_icon_image(); });
  }

  void set_checked(const std::string& item_id, bool checked) override {
    int dbus_id = -1;
    {
      std::lock_guard lock(mutex_);
      // D-Bus ids are the entry index plus one. If several check entries share item_id, all are
      // updated and the last one's id is signalled.
      for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].kind == TrayMenuEntry::Kind::Check && entries_[i].id == item_id) {
          entries_[i].checked = checked;
          dbus_id = static_cast<int>(i) + 1;
        }
      }
      if (dbus_id < 0) return;
      // Each applied change bumps the layout revision that GetLayout reports.
      ++revision_;
    }
    if (connection_) {
      GVariantBuilder updated;
      g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
      // Only toggle-state is sent, since it is the only property that changed.
      g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(checked ? 1 : 0));
      g_variant_builder_add(&updated, "(ia{sv})", dbus_id, &props);
      g_dbus_connection_emit_signal(connection_, nullptr, kMenuPath, kMenuInterface, "ItemsPropertiesUpdated",
                                    g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr), nullptr);
    }
    ui([item_id, checked](SniTray& t) {
      auto it = t.check_items_.find(item_id);
      if (it == t.check_items_.end()) return;
      // The flag stops the "activate" signal that set_active raises from being reported as a user
      // choice in on_gtk_item.
      t.updating_menu_ = true;
      gtk_check_menu_item_set_active(it->second, checked);
      t.updating_menu_ = false;
    });
  }

 private:
  // Runs on the UI thread with the tray still alive.
  void ui(std::function<void(SniTray&)> fn) {
    std::weak_ptr<SniTray> weak = weak_from_this();
    bus::on_ui_thread([weak, fn = std::move(fn)] {
      if (auto self = weak.lock()) fn(*self);
    });
  }
  // After the D-Bus reply: a handler may end or restart the process.
  void later(std::function<void(SniTray&)> fn) {
    std::weak_ptr<SniTray> weak = weak_from_this();
    bus::post_to_ui([weak, fn = std::move(fn)] {
      if (auto self = weak.lock()) fn(*self);
    });
  }

  void emit_item(const char* signal) {
    // Without a connection there is no one to notify; the fallback icon is updated separately.
    if (connection_) g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
  }

  void try_register() {
    // Both the name and a watcher are required, since the watcher is given our bus name to call
    // back on.
    if (!name_acquired_ || !watcher_present_) return;
    // The fallback is hidden as soon as registration is attempted, before the watcher replies.
    show_fallback(false);
    g_dbus_connection_call(connection_, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           [](GObject* src, GAsyncResult* res, gpointer) {
                             GError* error = nullptr;
                             GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &error);
                             if (r) g_variant_unref(r);
                             if (error) g_error_free(error);
                           },
                           nullptr);
  }

  void click(TrayEvent::Button button) {
    later([button](SniTray& t) {
      // The trailing true is passed the same way for every click the tray reports.
      if (t.on_click_) t.on_click_(TrayEvent{TrayEvent::Kind::Click, button, true});
    });
  }
  void choose(std::string id) {
    later([id](SniTray& t) {
      if (t.on_menu_) t.on_menu_(id);
    });
  }

  // ---- org.kde.StatusNotifierItem
  static void item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* t = static_cast<SniTray*>(data);
    const std::string m = method;
    // Every method, including Scroll and the ones ignored here, gets its empty reply first. Clicks
    // and the popup are then queued through later(), so they run after the reply has gone out.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m == "Activate") {
      t->click(TrayEvent::Button::Left);
    } else if (m == "SecondaryActivate") {
      // Secondary activation is reported as a middle-button click.
      t->click(TrayEvent::Button::Middle);
    } else if (m == "ContextMenu") {
      gint32 x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      t->later([x, y](SniTray& self) { self.popup_menu_at(x, y); });
    }
  }

  static GVariant* item_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError** error, gpointer data) {
    auto* t = static_cast<SniTray*>(data);
    const std::string p = name;
    // Fixed properties are answered without the lock. Only IconPixmap and ToolTip read shared
    // state.
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(kItemId);
    if (p == "Title") return g_variant_new_string(kTitle);
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName")
      return g_variant_new_string("");
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return pixmap_variant(RgbaImage{});
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    std::lock_guard lock(t->mutex_);
    if (p == "IconPixmap") return pixmap_variant(t->icon_);
    // Only the tooltip title is filled; the icon name, pixmap and description are empty.
    if (p == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", pixmap_variant(RgbaImage{}), t->tooltip_.c_str(), "");
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // ---- com.canonical.dbusmenu (ids: 0 the root, i + 1 the entry i)
  bool known(gint32 id) const { return id >= 0 && static_cast<std::size_t>(id) <= entries_.size(); }

  // Caller holds mutex_.
  GVariant* properties(gint32 id, GVariant* names) const {
    auto wanted = [names](const char* n) {
      if (!names || g_variant_n_children(names) == 0) return true;
      GVariantIter it;
      const char* s = nullptr;
      g_variant_iter_init(&it, names);
      while (g_variant_iter_next(&it, "&s", &s))
        if (g_strcmp0(s, n) == 0) return true;
      return false;
    };
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    auto add = [&](const char* n, GVariant* v) {
      if (wanted(n))
        g_variant_builder_add(&b, "{sv}", n, v);
      else
        g_variant_unref(g_variant_ref_sink(v));
    };
    if (id == 0) {
      // The root carries only children-display; its children are the entries.
      add("children-display", g_variant_new_string("submenu"));
      return g_variant_builder_end(&b);
    }
    // The id is assumed known, so callers check known() first.
    const TrayMenuEntry& e = entries_[static_cast<std::size_t>(id) - 1];
    if (e.kind == TrayMenuEntry::Kind::Separator) {
      add("type", g_variant_new_string("separator"));
      add("visible", g_variant_new_boolean(TRUE));
      return g_variant_builder_end(&b);
    }
    add("label", g_variant_new_string(menu_label(e.text).c_str()));
    add("enabled", g_variant_new_boolean(TRUE));
    add("visible", g_variant_new_boolean(TRUE));
    if (e.kind == TrayMenuEntry::Kind::Check) {
      add("toggle-type", g_variant_new_string("checkmark"));
      add("toggle-state", g_variant_new_int32(e.checked ? 1 : 0));
    }
    return g_variant_builder_end(&b);
  }

  // Only the root has children, and each entry is laid out at depth - 1. For example, GetLayout(0,
  // -1) or (0, 1) returns the root with every entry, while (0, 0) returns the root alone.
  GVariant* layout(gint32 id, gint32 depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
      for (std::size_t i = 0; i < entries_.size(); ++i)
        g_variant_builder_add(&children, "v", layout(static_cast<gint32>(i) + 1, depth - 1, names));
    }
    return g_variant_new("(i@a{sv}av)", id, properties(id, names), &children);
  }

  // Returns false for an unknown id.
  bool event(gint32 id, const char* event_id) {
    std::string chosen;
    {
      std::lock_guard lock(mutex_);
      if (!known(id)) return false;
      if (id == 0 || g_strcmp0(event_id, "clicked") != 0) return true;
      const TrayMenuEntry& e = entries_[static_cast<std::size_t>(id) - 1];
      if (e.kind == TrayMenuEntry::Kind::Separator) return true;
      // The id is copied so choose() runs after the lock is released.
      chosen = e.id;
    }
    choose(chosen);
    return true;
  }

  static void menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* t = static_cast<SniTray*>(data);
    const std::string m = method;
    auto invalid = [invocation](const char* what) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "%s", what);
    };
    if (m == "GetLayout") {
      gint32 parent = 0, depth = 0;
      GVariant* names = nullptr;
      // The @as form gives an owned reference to names, which each path below must unref.
      g_variant_get(params, "(ii@as)", &parent, &depth, &names);
      std::unique_lock lock(t->mutex_);
      if (!t->known(parent)) {
        lock.unlock();
        g_variant_unref(names);
        return invalid("unknown menu item");
      }
      // The revision and layout are read under one lock, so they match each other.
      GVariant* reply = g_variant_new("(u@(ia{sv}av))", t->revision_, t->layout(parent, depth, names));
      lock.unlock();
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, reply);
    } else if (m == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(params, "(@ai@as)", &ids, &names);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      {
        std::lock_guard lock(t->mutex_);
        // An empty id list means every item, the root included. The loop below then adds nothing
        // more.
        const std::size_t n = g_variant_n_children(ids);
        if (n == 0) {
          for (std::size_t i = 0; i <= t->entries_.size(); ++i)
            g_variant_builder_add(&out, "(i@a{sv})", static_cast<gint32>(i),
                                  t->properties(static_cast<gint32>(i), names));
        }
        for (std::size_t i = 0; i < n; ++i) {
          gint32 id = 0;
          g_variant_get_child(ids, i, "i", &id);
          // Unknown ids are left out of the reply rather than failing the call.
          if (t->known(id)) g_variant_builder_add(&out, "(i@a{sv})", id, t->properties(id, names));
        }
      }
      g_variant_unref(ids);
      g_variant_unref(names);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const char* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      GVariant* value = nullptr;
      {
        std::lock_guard lock(t->mutex_);
        if (t->known(id)) {
          GVariant* props = t->properties(id, nullptr);
          // The lookup returns a new reference that is owned here and released after the reply is
          // built. A missing property leaves value null.
          value = g_variant_lookup_value(props, name, nullptr);
          g_variant_unref(g_variant_ref_sink(props));
        }
      }
      if (!value) return invalid("unknown menu item or property");
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
      g_variant_unref(value);
    } else if (m == "Event") {
      gint32 id = 0;
      const char* event_id = nullptr;
      // The event's data and timestamp are not used.
      g_variant_get(params, "(i&svu)", &id, &event_id, nullptr, nullptr);
      if (!t->event(id, event_id)) return invalid("unknown menu item");
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "EventGroup") {
      GVariant* events = g_variant_get_child_value(params, 0);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      const std::size_t n = g_variant_n_children(events);
      std::size_t failed = 0;
      for (std::size_t i = 0; i < n; ++i) {
        gint32 id = 0;
        const char* event_id = nullptr;
        g_variant_get_child(events, i, "(i&svu)", &id, &event_id, nullptr, nullptr);
        if (!t->event(id, event_id)) {
          g_variant_builder_add(&errors, "i", id);
          ++failed;
        }
      }
      g_variant_unref(events);
      // The call fails only when every event had an unknown id. Otherwise the unknown ids are
      // returned. An empty list succeeds with no errors.
      if (n > 0 && failed == n) {
        g_variant_builder_clear(&errors);
        return invalid("unknown menu items");
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    } else if (m == "AboutToShow") {
      gint32 id = 0;
      g_variant_get(params, "(i)", &id);
      bool ok;
      {
        std::lock_guard lock(t->mutex_);
        ok = t->known(id);
      }
      if (!ok) return invalid("unknown menu item");
      // The menu never changes on opening, so no update is needed.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (m == "AboutToShowGroup") {
      GVariant* ids = g_variant_get_child_value(params, 0);
      GVariantBuilder updates, errors;
      g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      {
        std::lock_guard lock(t->mutex_);
        for (std::size_t i = 0; i < g_variant_n_children(ids); ++i) {
          gint32 id = 0;
          g_variant_get_child(ids, i, "i", &id);
          if (!t->known(id)) g_variant_builder_add(&errors, "i", id);
        }
      }
      g_variant_unref(ids);
      // updates is always empty. errors lists each unknown id.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "%s", method);
    }
  }

  static GVariant* menu_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                            GError** error, gpointer) {
    const std::string p = name;
    // Protocol version 3 of dbusmenu.
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }

  // ---- GTK side (UI thread): the menu shown by ContextMenu and the XEmbed fallback.
  static bool have_display() { return gdk_display_get_default() != nullptr; }

  // Built once, on first use, from a copy of the entries taken under the lock. Later changes reach
  // it only as check states through check_items_. Without a display it returns null.
  GtkMenu* menu() {
    if (menu_ || !have_display()) return menu_;
    menu_ = GTK_MENU(gtk_menu_new());
    // The tray takes its own reference on the floating menu, which the destructor releases.
    g_object_ref_sink(menu_);
    std::vector<TrayMenuEntry> entries;
    {
      std::lock_guard lock(mutex_);
      entries = entries_;
    }
    for (const auto& e : entries) {
      GtkWidget* item = nullptr;
      if (e.kind == TrayMenuEntry::Kind::Separator) {
        item = gtk_separator_menu_item_new();
      } else if (e.kind == TrayMenuEntry::Kind::Check) {
        item = gtk_check_menu_item_new_with_label(e.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked);
        check_items_[e.id] = GTK_CHECK_MENU_ITEM(item);
      } else {
        item = gtk_menu_item_new_with_label(e.text.c_str());
      }
      if (e.kind != TrayMenuEntry::Kind::Separator) {
        // The entry id travels on the widget and is freed with it; on_gtk_item reads it back.
        g_object_set_data_full(G_OBJECT(item), "velnor-id", g_strdup(e.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(&SniTray::on_gtk_item), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    }
    gtk_widget_show_all(GTK_WIDGET(menu_));
    return menu_;
  }

  static void on_gtk_item(GtkMenuItem* item, gpointer data) {
    auto* t = static_cast<SniTray*>(data);
    if (t->updating_menu_) return;  // our own check-mark update, not a choice
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "velnor-id"));
    if (id) t->choose(id);
  }

  // point_ holds the host's coordinates, because the position callback receives only this.
  void popup_menu_at(gint32 x, gint32 y) {
    GtkMenu* m = menu();
    if (!m) return;
    point_ = {x, y};
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(
        m, nullptr, nullptr,
        [](GtkMenu*, gint* px, gint* py, gboolean* push_in, gpointer data) {
          auto* t = static_cast<SniTray*>(data);
          *px = t->point_.first;
          *py = t->point_.second;
          *push_in = TRUE;
        },
        this, 0, gtk_get_current_event_time());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  void update_status_icon_image() {
    if (!status_icon_) return;
    RgbaImage icon;
    {
      std::lock_guard lock(mutex_);
      icon = icon_;
    }
    // Only an image whose buffer is exactly width × height × 4 bytes is shown. For example, 16×16
    // needs 1024 bytes, and anything else keeps the current image.
    if (icon.width == 0 || icon.height == 0 ||
        icon.pixels.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
      return;
    GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
    // RGBA with alpha, 8 bits per sample, rows of width × 4 bytes. The pixbuf keeps its own
    // reference on the bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                  static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                  static_cast<int>(icon.width) * 4);
    g_bytes_unref(bytes);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(pixbuf);
  }

  // Hiding only sets visibility. Showing creates the status icon once, on an X11 display only, and
  // wires its clicks into the same paths the D-Bus item uses.
  void show_fallback(bool visible) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (!visible) {
      if (status_icon_) gtk_status_icon_set_visible(status_icon_, FALSE);
      return;
    }
    // XEmbed trays exist on X11 only; the X11 headers' macros clash with ours,
    // so the backend is told by its type name.
    GdkDisplay* display = gdk_display_get_default();
    if (!display || g_strcmp0(G_OBJECT_TYPE_NAME(display), "GdkX11Display") != 0) return;
    if (!status_icon_) {
      status_icon_ = gtk_status_icon_new();
      gtk_status_icon_set_title(status_icon_, kTitle);
      update_status_icon_image();
      {
        std::lock_guard lock(mutex_);
        // The tooltip is read under the lock because setters may change it from other threads.
        gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
      }
      g_signal_connect(status_icon_, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer data) {
                         static_cast<SniTray*>(data)->click(TrayEvent::Button::Left);
                       }),
                       this);
      g_signal_connect(status_icon_, "popup-menu",
                       G_CALLBACK(+[](GtkStatusIcon* icon, guint button, guint time, gpointer data) {
                         auto* t = static_cast<SniTray*>(data);
                         if (GtkMenu* m = t->menu())
                           gtk_menu_popup(m, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
                       }),
                       this);
    }
    gtk_status_icon_set_visible(status_icon_, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  std::function<void(const TrayEvent&)> on_click_;
  std::function<void(const std::string&)> on_menu_;

  mutable std::mutex mutex_;  // guards entries_, tooltip_, icon_, revision_
  std::vector<TrayMenuEntry> entries_;
  std::string tooltip_;
  RgbaImage icon_;
  // Starts at 1 and is bumped by each set_checked that finds an entry.
  guint32 revision_ = 1;

  GDBusConnection* connection_ = nullptr;
  std::string bus_name_;
  // Each id is 0 until its registration, name claim or watch succeeds, and the destructor undoes
  // only the nonzero ones.
  guint item_reg_ = 0, menu_reg_ = 0, own_id_ = 0, watch_id_ = 0;
  bool name_acquired_ = false, watcher_present_ = false;  // UI thread

  GtkStatusIcon* status_icon_ = nullptr;  // UI thread
  GtkMenu* menu_ = nullptr;
  // Maps entry ids to their GTK check items; it is filled when the GTK menu is first built.
  std::map<std::string, GtkCheckMenuItem*> check_items_;
  bool updating_menu_ = false;
  std::pair<gint32, gint32> point_{0, 0};
};

}  // namespace

Expected<std::shared_ptr<platform::TrayIcon>> build_linux_tray(const platform::TraySpec& spec) {
  // The tray is returned even without a session bus; in that case start() leaves only the X11
  // fallback.
  auto tray = std::make_shared<SniTray>(spec);
  tray->start(bus::session());
  return std::shared_ptr<platform::TrayIcon>(std::move(tray));
}

}  // namespace velnor::linux_backend
