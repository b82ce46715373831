// The notification client, launcher entry and tray item talking to peers that
// play the notification server, the panel and the tray watcher, on a private
// session bus of a real dbus-daemon.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/freedesktop.h"

namespace velnor::linux_backend {
namespace {

// A private dbus-daemon for the whole binary; the backend connects to it as
// its session bus.
class PrivateBus : public ::testing::Environment {
 public:
  // g_test_dbus_up starts the daemon and points DBUS_SESSION_BUS_ADDRESS at it, so this must run
  // before the backend first opens its session connection.
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    // The backend keeps its session connection for the life of the process,
    // so there is no waiting for it to go away.
    g_test_dbus_stop(bus_);
  }
  static GTestDBus* bus_;
};
GTestDBus* PrivateBus::bus_ = nullptr;
// Registering the environment at static initialisation makes gtest run SetUp before the first test
// and TearDown after the last; gtest owns the pointer, and kEnv exists only so that the call runs.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Iterates the default main context (the backend's UI thread here) until
// `done` holds; bounded so that a fault fails instead of hanging.
bool pump_until(const std::function<bool()>& done) {
  // Each round drains every ready event without blocking, then checks `done`, then sleeps 1 ms, so
  // the bound is roughly 5000 rounds of at least 1 ms, about five seconds.
  for (int i = 0; i < 5000; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    g_usleep(1000);
  }
  return false;
}
void pump_a_while() {
  // Used where there is nothing observable to wait for: about 100 rounds, roughly 100 ms of
  // pumping, and the result is ignored.
  int n = 0;
  pump_until([&] { return ++n > 100; });
}

// A separate connection: a peer process as far as the daemon is concerned.
GDBusConnection* new_peer() {
  GError* error = nullptr;
  // MESSAGE_BUS_CONNECTION makes GDBus send Hello, so the peer gets its own unique name and can
  // own well-known names. The caller owns the returned reference and must unref it.
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      g_test_dbus_get_bus_address(PrivateBus::bus_),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  EXPECT_FALSE(error) << (error ? error->message : "");
  return c;
}

bool own_name(GDBusConnection* c, const char* name) {
  GError* error = nullptr;
  // RequestName with flag 4 (do not queue); a reply of 1 means primary owner, so any other reply
  // or an error gives false.
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!r) {
    g_error_free(error);
    return false;
  }
  guint32 code = 0;
  g_variant_get(r, "(u)", &code);
  g_variant_unref(r);
  return code == 1;
}

// ---------------------------------------------------------------- notifications

struct Seen {
  // One recorded Notify call, filled by the fake server's handler.
  std::string app_name, icon, summary, body;
  // Starts nonzero so that an expected 0 can only have come from the call itself.
  guint32 replaces = 99;
  std::vector<std::string> actions;
  std::map<std::string, std::string> hints;  // printed values
  gint32 timeout = 0;
};

// Exports org.freedesktop.Notifications on its own peer connection and owns the well-known name.
// Each Notify is appended to `seen`, and its reply id is the new count, so ids run 1, 2, … per
// server instance. Capabilities come from the constructor.
class FakeNotificationServer {
 public:
  explicit FakeNotificationServer(std::vector<std::string> caps) : caps_(std::move(caps)) {
    conn_ = new_peer();
    // Only these two methods are declared, so GDBus rejects any other call before it reaches
    // `call`.
    static const char* xml =
        "<node><interface name='org.freedesktop.Notifications'>"
        "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
        "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
        "<arg type='u' direction='out'/></method></interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    // Static because GDBus keeps the vtable pointer for as long as the object is registered;
    // `this` is the user data handed back to `call`.
    static const GDBusInterfaceVTable vtable = {&FakeNotificationServer::call, nullptr, nullptr, {}};
    reg_ = g_dbus_connection_register_object(conn_, "/org/freedesktop/Notifications", info_->interfaces[0],
                                             &vtable, this, nullptr, nullptr);
    // The object is registered before the name is taken, so a client that sees the new owner finds
    // the object already there.
    EXPECT_TRUE(own_name(conn_, "org.freedesktop.Notifications"));
  }
  ~FakeNotificationServer() {
    // Teardown runs in reverse of construction; closing the connection releases the name, which
    // the backend sees as an owner change.
    g_dbus_connection_unregister_object(conn_, reg_);
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_dbus_node_info_unref(info_);
    pump_a_while();  // let the name owner change reach the backend
  }

  void emit(GDBusConnection* from, const char* member, GVariant* args) {
    // A null destination broadcasts the signal; flushing pushes it to the daemon before the test
    // starts pumping. The `from` overload lets a connection that does not own the name send the
    // same signal.
    g_dbus_connection_emit_signal(from, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", member, args, nullptr);
    g_dbus_connection_flush_sync(from, nullptr, nullptr);
  }
  void emit(const char* member, GVariant* args) { emit(conn_, member, args); }

  std::vector<Seen> seen;

 private:
  // Only two methods are declared, so anything that is not GetCapabilities is handled as Notify.
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* p, GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<FakeNotificationServer*>(data);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
      for (const auto& c : self->caps_) g_variant_builder_add(&b, "s", c.c_str());
      g_dbus_method_invocation_return_value(inv, g_variant_new("(as)", &b));
      return;
    }
    Seen s;
    const char *app, *icon, *summary, *body;
    GVariantIter *actions, *hints;
    // The &s formats borrow strings from `p` without copying; they are copied into `s` before the
    // handler returns. The two iterators are newly allocated and freed further down.
    g_variant_get(p, "(&su&s&s&sasa{sv}i)", &app, &s.replaces, &icon, &summary, &body, &actions, &hints,
                  &s.timeout);
    s.app_name = app, s.icon = icon, s.summary = summary, s.body = body;
    const char* a;
    while (g_variant_iter_loop(actions, "&s", &a)) s.actions.push_back(a);
    const char* k;
    GVariant* v;
    while (g_variant_iter_loop(hints, "{&sv}", &k, &v)) {
      // Printing without type annotations makes strings come out quoted ('x') and booleans bare
      // (true), which is the form the expected hints use.
      gchar* printed = g_variant_print(v, FALSE);
      s.hints[k] = printed;
      g_free(printed);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    self->seen.push_back(s);
    // The id is the count after the push, so in a fresh server the first notification is 1 and the
    // second is 2; the activation tests rely on this numbering.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", static_cast<guint32>(self->seen.size())));
  }

  std::vector<std::string> caps_;
  GDBusConnection* conn_;
  GDBusNodeInfo* info_;
  guint reg_;
};

// The same notifier meets a fresh server per case. Without body-markup the body goes through
// unchanged; with it, "a < b & c > d" becomes "a &lt; b &amp; c &gt; d". The summary is never
// escaped, and an invalid UTF-8 byte is replaced rather than the notification being dropped.
TEST(Notifications, SendsTextSilentlyWithADefaultAction) {
  struct Case {
    std::vector<std::string> caps;
    std::string title, body, want_body;
  } cases[] = {
      {{"body", "actions"}, "<b>&", "a < b & c > d", "a < b & c > d"},
      {{"body", "body-markup", "actions"}, "<b>&", "a < b & c > d", "a &lt; b &amp; c &gt; d"},
      {{"body-markup"}, "제목", "", ""},
      {{}, "bad \xff utf-8", "x", "x"},
  };
  auto notifier = make_linux_notifier();
  for (const auto& c : cases) {
    // The destructor at the end of each iteration pumps, so the backend sees the name go away
    // before the next case's server claims it.
    FakeNotificationServer server(c.caps);
    notifier->show(c.title, c.body, [] {});
    ASSERT_TRUE(pump_until([&] { return server.seen.size() == 1; })) << c.title;
    const Seen& s = server.seen[0];
    EXPECT_EQ(s.app_name, "벨노르 메신저");
    EXPECT_EQ(s.icon, "kr.velnor.messenger");
    // replaces_id 0 asks for a new notification every time rather than replacing an earlier one.
    EXPECT_EQ(s.replaces, 0u);
    EXPECT_EQ(s.summary, c.title == "bad \xff utf-8" ? "bad \xef\xbf\xbd utf-8" : c.title);
    EXPECT_EQ(s.body, c.want_body);
    // Actions are a flat list of key and label pairs; "default" is the action a server invokes
    // when the notification itself is clicked.
    EXPECT_EQ(s.actions, (std::vector<std::string>{"default", "열기"}));
    EXPECT_EQ(s.hints, (std::map<std::string, std::string>{{"desktop-entry", "'kr.velnor.messenger'"},
                                                          {"suppress-sound", "true"}}));
    // An expire timeout of -1 leaves the expiry to the server.
    EXPECT_EQ(s.timeout, -1);
  }
}

TEST(Notifications, OnlyTheServersDefaultActionActivates) {
  auto notifier = make_linux_notifier();
  FakeNotificationServer server({"actions"});
  std::map<int, int> activated;
  // Against this fresh server, "one" receives id 1 and "two" receives id 2.
  notifier->show("one", "", [&] { ++activated[1]; });
  notifier->show("two", "", [&] { ++activated[2]; });
  ASSERT_TRUE(pump_until([&] { return server.seen.size() == 2; }));
  // The second notification is also new, not a replacement of the first.
  EXPECT_EQ(server.seen[1].replaces, 0u);

  // Another peer forging the server's signal is not listened to.
  GDBusConnection* impostor = new_peer();
  server.emit(impostor, "ActionInvoked", g_variant_new("(us)", 1u, "default"));
  // Other actions and unknown ids do nothing.
  server.emit("ActionInvoked", g_variant_new("(us)", 1u, "reply"));
  // Id 77 was never issued by this server.
  server.emit("ActionInvoked", g_variant_new("(us)", 77u, "default"));
  pump_a_while();
  EXPECT_TRUE(activated.empty());

  // A token arrives before the action, in the order a server sends them; only notification 2's
  // callback may run.
  server.emit("ActivationToken", g_variant_new("(us)", 2u, "token-2"));
  server.emit("ActionInvoked", g_variant_new("(us)", 2u, "default"));
  ASSERT_TRUE(pump_until([&] { return activated[2] == 1; }));
  EXPECT_EQ(activated[1], 0);

  // A closed notification is forgotten.
  server.emit("NotificationClosed", g_variant_new("(uu)", 1u, 2u));
  // The NotificationClosed above carried id 1 and reason 2; the later ActionInvoked for id 1 must
  // find nothing.
  server.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  pump_a_while();
  EXPECT_EQ(activated[1], 0);
  g_object_unref(impostor);
}

// The second server restarts its numbering, so its id 1 collides with the notification the first
// server issued; the backend must not map it back to the old callback.
TEST(Notifications, AReplacedServerCannotActivateTheOldOnes) {
  auto notifier = make_linux_notifier();
  bool activated = false;
  {
    FakeNotificationServer first({"actions"});
    notifier->show("t", "b", [&] { activated = true; });
    ASSERT_TRUE(pump_until([&] { return first.seen.size() == 1; }));
    pump_a_while();  // the reply with the id reaches the client
  }
  // Constructed after `first` is destroyed, so it takes the name as a new owner.
  FakeNotificationServer second({"actions"});
  pump_a_while();  // the new owner is known everywhere before it speaks
  second.emit("ActionInvoked", g_variant_new("(us)", 1u, "default"));
  pump_a_while();
  EXPECT_FALSE(activated);
}

TEST(Notifications, NoServerIsSilent) {
  // No peer owns org.freedesktop.Notifications here: show must return and the callback never run.
  auto notifier = make_linux_notifier();
  bool activated = false;
  notifier->show("t", "b", [&] { activated = true; });
  pump_a_while();
  EXPECT_FALSE(activated);
}

// ---------------------------------------------------------------- launcher entry

TEST(LauncherEntry, BroadcastsCountAndUrgency) {
  // The panel subscribes to Update from any sender on any path and records the uri and the three
  // properties it reads.
  GDBusConnection* panel = new_peer();
  struct Update {
    std::string uri;
    gint64 count;
    bool visible, urgent;
  };
  std::vector<Update> updates;
  guint sub = g_dbus_connection_signal_subscribe(
      panel, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* p, gpointer data) {
        // Zero-initialised, so a property missing from the dictionary leaves count 0 and both
        // flags false.
        Update u{};
        const char* uri;
        GVariant* props;
        // The @ form gives a new reference to the dictionary, released after the lookups.
        g_variant_get(p, "(&s@a{sv})", &uri, &props);
        u.uri = uri;
        gboolean visible = FALSE, urgent = FALSE;
        g_variant_lookup(props, "count", "x", &u.count);
        g_variant_lookup(props, "count-visible", "b", &visible);
        g_variant_lookup(props, "urgent", "b", &urgent);
        u.visible = visible, u.urgent = urgent;
        g_variant_unref(props);
        static_cast<std::vector<Update>*>(data)->push_back(u);
      },
      &updates, nullptr);
  // Lets the subscription's match rule reach the daemon; a signal sent before that would not be
  // delivered to the panel.
  pump_a_while();
  launcher_entry_update(12, false);
  // The largest 32-bit count arrives unchanged in the 64-bit count property.
  launcher_entry_update(4294967295u, true);
  launcher_entry_update(0, false);
  ASSERT_TRUE(pump_until([&] { return updates.size() == 3; }));
  EXPECT_EQ(updates[0].uri, "application://kr.velnor.messenger.desktop");
  EXPECT_EQ(updates[0].count, 12);
  EXPECT_TRUE(updates[0].visible);
  EXPECT_FALSE(updates[0].urgent);
  // The visible flag for the largest count is not checked here; only 12 (visible) and 0 (not
  // visible) pin it down.
  EXPECT_EQ(updates[1].count, 4294967295);
  EXPECT_TRUE(updates[1].urgent);
  EXPECT_EQ(updates[2].count, 0);
  EXPECT_FALSE(updates[2].visible);
  g_dbus_connection_signal_unsubscribe(panel, sub);
  g_object_unref(panel);
}

// ---------------------------------------------------------------- tray

class FakeWatcher {
 public:
  // Plays the tray watcher: it owns the watcher name and records the service string of each
  // RegisterStatusNotifierItem call.
  FakeWatcher() {
    conn_ = new_peer();
    static const char* xml =
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
        "</interface></node>";
    info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeWatcher::call, nullptr, nullptr, {}};
    reg_ = g_dbus_connection_register_object(conn_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this,
                                             nullptr, nullptr);
    EXPECT_TRUE(own_name(conn_, "org.kde.StatusNotifierWatcher"));
  }
  ~FakeWatcher() {
    g_dbus_connection_unregister_object(conn_, reg_);
    g_dbus_connection_close_sync(conn_, nullptr, nullptr);
    g_object_unref(conn_);
    g_dbus_node_info_unref(info_);
  }
  // The watcher's connection doubles as the tray host that queries the item in the tray tests.
  GDBusConnection* conn() { return conn_; }
  std::vector<std::string> registered;

 private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* p,
                   GDBusMethodInvocation* inv, gpointer data) {
    const char* service;
    g_variant_get(p, "(&s)", &service);
    static_cast<FakeWatcher*>(data)->registered.push_back(service);
    // A null value sends an empty reply, which matches the method's lack of out arguments.
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
  GDBusConnection* conn_;
  GDBusNodeInfo* info_;
  guint reg_;
};

// Asynchronous, with this thread pumping the main context meanwhile: the
// item's handlers run on this same thread.
GVariant* call(GDBusConnection* c, const std::string& dest, const char* path, const char* iface,
               const char* method, GVariant* args, GError** error = nullptr) {
  // Lives on this stack frame; the completion callback writes into it while pump_until runs the
  // main context.
  struct Result {
    bool done = false;
    GVariant* value = nullptr;
    GError* error = nullptr;
  } result;
  g_dbus_connection_call(
      c, dest.c_str(), path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &r->error);
        r->done = true;
      },
      &result);
  EXPECT_TRUE(pump_until([&] { return result.done; }));
  // The error goes to the caller when asked for, otherwise it is freed. A failed call returns
  // null.
  if (result.error) {
    if (error)
      *error = result.error;
    else
      g_error_free(result.error);
  }
  return result.value;
}

GVariant* property(GDBusConnection* c, const std::string& dest, const char* iface, const char* name) {
  // dbusmenu interfaces live at /MenuBar and the item's own interfaces at /StatusNotifierItem.
  const char* path = g_str_has_prefix(iface, "com.canonical") ? "/MenuBar" : "/StatusNotifierItem";
  GVariant* r = call(c, dest, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name));
  if (!r) return nullptr;
  GVariant* v = nullptr;
  // Unwraps the Get reply's single variant; the caller owns the result, or gets null if the call
  // failed.
  g_variant_get(r, "(v)", &v);
  g_variant_unref(r);
  return v;
}

std::string printed(GVariant* v) {
  if (!v) return "<none>";
  gchar* s = g_variant_print(v, FALSE);
  std::string out(s);
  g_free(s);
  g_variant_unref(v);
  return out;
}

// `clicks` and `chosen` are captured by reference and must outlive the tray. The six menu entries
// become dbusmenu ids 1 to 6 in this order.
platform::TraySpec tray_spec(std::vector<platform::TrayEvent>& clicks, std::vector<std::string>& chosen) {
  using E = platform::TrayMenuEntry;
  platform::TraySpec spec;
  spec.id = "main-tray";
  // 2 x 1: opaque red, half-transparent blue.
  spec.icon = RgbaImage{{255, 0, 0, 255, 0, 0, 255, 128}, 2, 1};
  spec.tooltip = "벨노르 메신저";
  spec.menu = {{E::Kind::Item, "open", "열기", false},       {E::Kind::Item, "switch", "회사 변경 (로그아웃)", false},
               {E::Kind::Separator, "", "", false},          {E::Kind::Check, "autostart", "PC 켜면 자동 실행", false},
               {E::Kind::Separator, "", "", false},          {E::Kind::Item, "quit", "종료", false}};
  spec.on_click = [&clicks](const platform::TrayEvent& e) { clicks.push_back(e); };
  spec.on_menu = [&chosen](const std::string& id) { chosen.push_back(id); };
  return spec;
}

TEST(Tray, RegistersAndExposesItsStateAndMenu) {
  // The watcher owns its name before the tray is built, so the item registers with it right away.
  FakeWatcher watcher;
  pump_a_while();
  std::vector<platform::TrayEvent> clicks;
  std::vector<std::string> chosen;
  auto built = build_linux_tray(tray_spec(clicks, chosen));
  ASSERT_TRUE(built.ok());
  auto tray = built.value();
  ASSERT_TRUE(pump_until([&] { return watcher.registered.size() == 1; }));
  const std::string item = watcher.registered[0];
  // The registered service is the item's own well-known name, which the host then addresses
  // directly.
  EXPECT_TRUE(g_str_has_prefix(item.c_str(), "org.kde.StatusNotifierItem-")) << item;
  GDBusConnection* host = watcher.conn();
  const char* sni = "org.kde.StatusNotifierItem";

  struct Prop {
    const char* name;
    std::string want;
  } props[] = {
      {"Category", "'ApplicationStatus'"},
      {"Id", "'kr.velnor.messenger'"},
      {"Title", "'벨노르 메신저'"},
      {"Status", "'Active'"},
      {"ItemIsMenu", "false"},
      {"Menu", "'/MenuBar'"},
      {"ToolTip", "('', [], '벨노르 메신저', '')"},
      // ARGB, network byte order.
      {"IconPixmap", "[(2, 1, [0xff, 0xff, 0x00, 0x00, 0x80, 0x00, 0x00, 0xff])]"},
  };
  // GDBus checks every property value against the declared type; the text
  // form compares the values.
  for (const auto& p : props) EXPECT_EQ(printed(property(host, item, sni, p.name)), p.want) << p.name;

  // Changes are announced and readable.
  bool new_tooltip = false, new_icon = false;
  // Captureless, so it converts to a plain GDBus signal callback; the pair of flag pointers comes
  // in as user data.
  auto flag = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*,
                 gpointer data) {
    auto* f = static_cast<std::pair<bool*, bool*>*>(data);
    if (g_strcmp0(member, "NewToolTip") == 0) *f->first = true;
    if (g_strcmp0(member, "NewIcon") == 0) *f->second = true;
  };
  std::pair<bool*, bool*> flags{&new_tooltip, &new_icon};
  // Any member from the item's name on the item interface and path; only NewToolTip and NewIcon
  // set a flag.
  guint sub = g_dbus_connection_signal_subscribe(host, item.c_str(), sni, nullptr, "/StatusNotifierItem", nullptr,
                                                 G_DBUS_SIGNAL_FLAGS_NONE, flag, &flags, nullptr);
  // Lets the match rule reach the daemon before the changes are made.
  pump_a_while();
  tray->set_tooltip("벨노르 메신저 — 한빛 (안읽음 3)");
  tray->set_icon(RgbaImage{{1, 2, 3, 4}, 1, 1});
  ASSERT_TRUE(pump_until([&] { return new_tooltip && new_icon; }));
  // The ToolTip struct is icon name, pixmaps, title and description; the text goes into the title.
  EXPECT_EQ(printed(property(host, item, sni, "ToolTip")), "('', [], '벨노르 메신저 — 한빛 (안읽음 3)', '')");
  // The RGBA pixel {1, 2, 3, 4} moves its alpha to the front, giving 04 01 02 03.
  EXPECT_EQ(printed(property(host, item, sni, "IconPixmap")), "[(1, 1, [0x04, 0x01, 0x02, 0x03])]");
  g_dbus_connection_signal_unsubscribe(host, sub);

  // Clicks: Activate is the left click, SecondaryActivate the middle one.
  g_variant_unref(call(host, item, "/StatusNotifierItem", sni, "Activate", g_variant_new("(ii)", 10, 10)));
  g_variant_unref(call(host, item, "/StatusNotifierItem", sni, "SecondaryActivate", g_variant_new("(ii)", 10, 10)));
  ASSERT_TRUE(pump_until([&] { return clicks.size() == 2; }));
  EXPECT_EQ(clicks[0].kind, platform::TrayEvent::Kind::Click);
  EXPECT_EQ(clicks[0].button, platform::TrayEvent::Button::Left);
  // Each activation is reported as a finished click.
  EXPECT_TRUE(clicks[0].button_up);
  EXPECT_EQ(clicks[1].button, platform::TrayEvent::Button::Middle);

  // The menu, as a dbusmenu host reads it.
  const char* dm = "com.canonical.dbusmenu";
  // Parent 0 is the root, depth -1 asks for every level, and an empty name list asks for every
  // property; the reply is the revision followed by the layout.
  GVariant* layout = call(host, item, "/MenuBar", dm, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_TRUE(layout);
  // The check entry starts unchecked, so its toggle-state is 0.
  EXPECT_EQ(printed(layout),
            "(1, (0, {'children-display': <'submenu'>}, ["
            "<(1, {'label': <'열기'>, 'enabled': <true>, 'visible': <true>}, @av [])>, "
            "<(2, {'label': <'회사 변경 (로그아웃)'>, 'enabled': <true>, 'visible': <true>}, @av [])>, "
            "<(3, {'type': <'separator'>, 'visible': <true>}, @av [])>, "
            "<(4, {'label': <'PC 켜면 자동 실행'>, 'enabled': <true>, 'visible': <true>, "
            "'toggle-type': <'checkmark'>, 'toggle-state': <0>}, @av [])>, "
            "<(5, {'type': <'separator'>, 'visible': <true>}, @av [])>, "
            "<(6, {'label': <'종료'>, 'enabled': <true>, 'visible': <true>}, @av [])>]))");

  // Events: single and grouped, separators and unknown ids do nothing.
  g_variant_unref(call(host, item, "/MenuBar", dm, "Event", g_variant_new("(isvu)", 4, "clicked", g_variant_new_int32(0), 0u)));
  // Id 3 is a separator and "hovered" is not a click; neither of these events reaches on_menu.
  g_variant_unref(call(host, item, "/MenuBar", dm, "Event", g_variant_new("(isvu)", 3, "clicked", g_variant_new_int32(0), 0u)));
  g_variant_unref(call(host, item, "/MenuBar", dm, "Event", g_variant_new("(isvu)", 6, "hovered", g_variant_new_int32(0), 0u)));
  GError* error = nullptr;
  // An unknown id makes Event fail, so the call returns null and sets the error.
  EXPECT_FALSE(call(host, item, "/MenuBar", dm, "Event", g_variant_new("(isvu)", 42, "clicked", g_variant_new_int32(0), 0u), &error));
  g_clear_error(&error);
  GVariantBuilder group;
  g_variant_builder_init(&group, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&group, "(isvu)", 1, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&group, "(isvu)", 99, "clicked", g_variant_new_int32(0), 0u);
  // The group reports the unknown id 99 and still delivers id 1.
  EXPECT_EQ(printed(call(host, item, "/MenuBar", dm, "EventGroup", g_variant_new("(a(isvu))", &group))), "([99],)");
  ASSERT_TRUE(pump_until([&] { return chosen.size() == 2; }));
  // Event 4 came before the group, so "autostart" precedes "open".
  EXPECT_EQ(chosen, (std::vector<std::string>{"autostart", "open"}));
  // False tells the host the menu needs no refresh before it is shown.
  EXPECT_EQ(printed(call(host, item, "/MenuBar", dm, "AboutToShow", g_variant_new("(i)", 0))), "(false,)");

  // The check mark follows set_checked and is announced.
  std::string updated;
  // The signal carries the updated properties per id and the removed ones; the handler takes a
  // reference because printed unrefs its argument.
  guint sub2 = g_dbus_connection_signal_subscribe(
      host, item.c_str(), dm, "ItemsPropertiesUpdated", "/MenuBar", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* p, gpointer data) {
        *static_cast<std::string*>(data) = printed(g_variant_ref(p));
      },
      &updated, nullptr);
  pump_a_while();
  tray->set_checked("autostart", true);
  ASSERT_TRUE(pump_until([&] { return !updated.empty(); }));
  // Only id 4's toggle-state changed, and nothing was removed.
  EXPECT_EQ(updated, "([(4, {'toggle-state': <1>})], [])");
  EXPECT_EQ(printed(call(host, item, "/MenuBar", dm, "GetProperty", g_variant_new("(is)", 4, "toggle-state"))), "(<1>,)");
  g_dbus_connection_signal_unsubscribe(host, sub2);
  EXPECT_EQ(chosen.size(), 2u);  // updating the mark is not a choice
}

TEST(Tray, RegistersAgainWhenTheWatcherRestarts) {
  std::vector<platform::TrayEvent> clicks;
  std::vector<std::string> chosen;
  // Built while no watcher owns its name.
  auto built = build_linux_tray(tray_spec(clicks, chosen));  // no watcher yet: still usable
  ASSERT_TRUE(built.ok());
  // The tray accepts changes before any watcher exists.
  built.value()->set_tooltip("x");
  std::string first;
  {
    FakeWatcher watcher;
    ASSERT_TRUE(pump_until([&] { return watcher.registered.size() == 1; }));
    first = watcher.registered[0];
  }
  // Lets the backend see the watcher's name disappear before a new owner appears.
  pump_a_while();
  FakeWatcher restarted;
  ASSERT_TRUE(pump_until([&] { return restarted.registered.size() == 1; }));
  // After the restart the item registers again under the same service name.
  EXPECT_EQ(restarted.registered[0], first);
}

}  // namespace
}  // namespace velnor::linux_backend
