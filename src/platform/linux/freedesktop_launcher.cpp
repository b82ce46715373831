// The launcher entry (unread count and urgency) as the
// com.canonical.Unity.LauncherEntry Update signal that docks and panels read.
#include <gio/gio.h>

#include "platform/linux/freedesktop.h"
#include "platform/linux/freedesktop_bus.h"

namespace velnor::linux_backend {

// Broadcasts the launcher entry state, with no destination, from the entry's own object path.
// Docks match the entry by the application URI in the first argument.
void launcher_entry_update(std::uint32_t count, bool urgent) {
  GDBusConnection* connection = bus::session();
  // With no session bus there is no one to tell, so the update is dropped.
  if (!connection) return;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count));
  // Visibility follows the count. For example, 0 sends count 0 with count-visible false, which
  // hides the badge, and 3 sends count 3 with count-visible true.
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  g_variant_builder_add(&props, "{sv}", "urgent", g_variant_new_boolean(urgent));
  g_dbus_connection_emit_signal(connection, nullptr, "/kr/velnor/messenger/LauncherEntry",
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", "application://kr.velnor.messenger.desktop", &props),
                                nullptr);
}

}  // namespace velnor::linux_backend
