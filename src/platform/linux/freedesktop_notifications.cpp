// Notifications through org.freedesktop.Notifications on the session bus.
#include <gio/gio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/freedesktop.h"
#include "platform/linux/freedesktop_bus.h"
#include "support/text_escape.h"

namespace velnor::linux_backend {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 5000;

// Bring our window forward with the server's activation token where the
// display needs one (Wayland focus-stealing prevention).
void use_activation_token(const std::string& token) {
  // No token means the server did not send one, so the window is brought forward without one.
  if (token.empty()) return;
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_WAYLAND_DISPLAY(display))
    gdk_wayland_display_set_startup_notification_id(display, token.c_str());
#endif
}

// D-Bus strings must be UTF-8; page text that is not is repaired, never rejected.
std::string valid_utf8(const std::string& s) {
  // GLib replaces each invalid sequence with U+FFFD. For example, "a\xFFb" becomes "a", U+FFFD,
  // "b".
  gchar* fixed = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// Must be owned by a shared_ptr before start() or show() runs, since both hand out
// weak_from_this(). A pending async call or signal then does nothing once the object is gone.
// records_ maps each notification id the server returned to the server's unique name and the
// activation callback.
class Notifications : public std::enable_shared_from_this<Notifications> {
 public:
  explicit Notifications(GDBusConnection* connection) : connection_(connection) {}

  void start() {
    if (!connection_) return;
    // The daemon filters on the well-known name; every handler additionally
    // compares the sender with the server that accepted the notification.
    auto* self = new std::weak_ptr<Notifications>(weak_from_this());
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, kService, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &Notifications::on_signal, self,
        [](gpointer p) { delete static_cast<std::weak_ptr<Notifications>*>(p); });
  }

  ~Notifications() {
    // Unsubscribing stops on_signal. GDBus then runs the destroy notify, which frees the heap
    // weak_ptr.
    if (connection_ && subscription_) g_dbus_connection_signal_unsubscribe(connection_, subscription_);
  }

  // Showing takes two round trips: GetCapabilities, then Notify. The Request is heap-owned and
  // travels as the user data of each call. Title and body are made valid UTF-8 up front.
  void show(const std::string& title, const std::string& body, std::function<void()> on_activated) {
    if (!connection_) return;
    auto request = new Request{weak_from_this(), valid_utf8(title), valid_utf8(body), std::move(on_activated), {}};
    GDBusMessage* msg = g_dbus_message_new_method_call(kService, kPath, kInterface, "GetCapabilities");
    g_dbus_connection_send_message_with_reply(connection_, msg, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                              kCallTimeoutMs, nullptr, nullptr,
                                              &Notifications::on_capabilities, request);
    g_object_unref(msg);
  }

 private:
  // Carries one show() call through both async replies. owner is weak, so a reply that arrives
  // after destruction is dropped.
  struct Request {
    std::weak_ptr<Notifications> owner;
    std::string title, body;
    std::function<void()> on_activated;
    std::string server;  // unique name that answered GetCapabilities
  };
  // Remembers what an activation of a shown notification needs. server is the unique name that
  // answered Notify; token is the last ActivationToken seen for that id.
  struct Record {
    std::string server;
    std::function<void()> on_activated;
    std::string token;
  };

  // Finishes a call; null unless it came back as a method return.
  static GDBusMessage* finish(GObject* source, GAsyncResult* res) {
    GError* error = nullptr;
    GDBusMessage* reply =
        g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), res, &error);
    if (error) g_error_free(error);
    // With send_message_with_reply, a D-Bus error reply arrives as a message of type ERROR rather
    // than as a GError. This check folds it into null as well.
    if (reply && g_dbus_message_get_message_type(reply) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN) {
      g_object_unref(reply);
      return nullptr;
    }
    return reply;
  }

  static void on_capabilities(GObject* source, GAsyncResult* res, gpointer data) {
    // Takes back ownership of the Request, so every early return frees it.
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    auto self = request->owner.lock();
    if (!self) return;
    bool body_markup = false;
    if (GDBusMessage* reply = finish(source, res)) {
      GVariant* body = g_dbus_message_get_body(reply);
      if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(as)"))) {
        GVariantIter* iter = nullptr;
        const char* cap = nullptr;
        g_variant_get(body, "(as)", &iter);
        while (g_variant_iter_loop(iter, "&s", &cap))
          if (g_strcmp0(cap, "body-markup") == 0) body_markup = true;
        g_variant_iter_free(iter);
      }
      g_object_unref(reply);
    }
    // A server without GetCapabilities still gets the notification, as plain text.
    self->notify(std::move(request), body_markup);
  }

  void notify(std::unique_ptr<Request> request, bool body_markup) {
    // Markup is escaped only when the server said it parses body markup; otherwise the body goes
    // out as typed. The title is never escaped.
    const std::string body = body_markup ? escape_markup_text(request->body) : request->body;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The "default" action key is what handle() acts on when the server reports an invocation. The
    // second string is its visible label.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "열기");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("kr.velnor.messenger"));
    // The Notify arguments are app name, replaces_id 0 (always a new notification), app icon,
    // summary, body, actions, hints and expire_timeout -1 (the server's default).
    GVariant* args = g_variant_new("(susssasa{sv}i)", "벨노르 메신저", 0u, "kr.velnor.messenger",
                                   request->title.c_str(), body.c_str(), &actions, &hints, -1);
    GDBusMessage* msg = g_dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
    g_dbus_message_set_body(msg, args);
    g_dbus_connection_send_message_with_reply(connection_, msg, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                              kCallTimeoutMs, nullptr, nullptr,
                                              &Notifications::on_notified, request.release());
    g_object_unref(msg);
  }

  static void on_notified(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GDBusMessage* reply = finish(source, res);
    if (!reply) return;  // not shown: nothing to remember
    GVariant* body = g_dbus_message_get_body(reply);
    const char* sender = g_dbus_message_get_sender(reply);
    // The sender is the server's unique name. Storing it lets handle() ignore signals about the
    // same id from any other connection.
    if (body && sender && g_variant_is_of_type(body, G_VARIANT_TYPE("(u)"))) {
      guint32 id = 0;
      g_variant_get(body, "(u)", &id);
      if (auto self = request->owner.lock()) {
        std::lock_guard lock(self->mutex_);
        // A repeated id replaces the older record.
        self->records_[id] = Record{sender, std::move(request->on_activated), {}};
      }
    }
    g_object_unref(reply);
  }

  static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                        const gchar* member, GVariant* params, gpointer data) {
    // The weak_ptr is the one allocated in start(). If the Notifications object is gone, the
    // signal is ignored.
    auto self = static_cast<std::weak_ptr<Notifications>*>(data)->lock();
    if (!self || !sender) return;
    self->handle(sender, member, params);
  }

  // Looks up and copies the callback and token while holding mutex_, then runs them after the lock
  // is released. This lets a callback call back into this object without deadlocking.
  void handle(const std::string& sender, const std::string& member, GVariant* params) {
    std::function<void()> run;
    std::string token;
    {
      std::lock_guard lock(mutex_);
      auto find = [&](guint32 id) -> Record* {
        auto it = records_.find(id);
        return it != records_.end() && it->second.server == sender ? &it->second : nullptr;
      };
      if (member == "ActionInvoked" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        Record* r = find(id);
        // Only the "default" action activates. The record stays in place until NotificationClosed
        // arrives.
        if (!r || g_strcmp0(action, "default") != 0) return;
        run = r->on_activated;
        token = r->token;
      } else if (member == "ActivationToken" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* t = nullptr;
        g_variant_get(params, "(u&s)", &id, &t);
        // The token is only stored here. It is used if an ActionInvoked for the same id comes
        // after it.
        if (Record* r = find(id)) r->token = t;
        return;
      } else if (member == "NotificationClosed" && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        // find() checks the sender too, so a close reported by another server leaves the record in
        // place.
        if (find(id)) records_.erase(id);
        return;
      } else {
        return;
      }
    }
    // Signals arrive in the default main context, that is on the UI thread.
    use_activation_token(token);
    if (run) run();
  }

  GDBusConnection* connection_;
  guint subscription_ = 0;
  std::mutex mutex_;
  std::map<guint32, Record> records_;
};

class LinuxNotifier : public platform::Notifier {
 public:
  // Forwards to the shared Notifications, so async replies can outlive a single show() call.
  explicit LinuxNotifier(std::shared_ptr<Notifications> impl) : impl_(std::move(impl)) {}
  void show(const std::string& title, const std::string& body, std::function<void()> on_activated) override {
    impl_->show(title, body, std::move(on_activated));
  }

 private:
  std::shared_ptr<Notifications> impl_;
};

}  // namespace

std::shared_ptr<platform::Notifier> make_linux_notifier() {
  // With no session bus the connection is null, and start() and show() then do nothing. start()
  // must come after make_shared, because weak_from_this() is empty until a shared_ptr owns the
  // object.
  auto impl = std::make_shared<Notifications>(bus::session());
  impl->start();
  return std::make_shared<LinuxNotifier>(std::move(impl));
}

}  // namespace velnor::linux_backend
