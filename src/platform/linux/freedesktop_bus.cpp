/*
 * Shares one session-bus connection and hands work to the thread that owns the default main
 * context. session() connects lazily under std::call_once, so concurrent first callers still get a
 * single connection or a single null. post_to_ui moves the function to the heap and attaches it as
 * a one-shot idle source whose destroy notify frees it. on_ui_thread runs inline when the caller
 * already owns that context and otherwise goes through post_to_ui.
 */
#include "platform/linux/freedesktop_bus.h"

#include <mutex>

namespace velnor::linux_backend::bus {

GDBusConnection* session() {
  static std::once_flag once;
  static GDBusConnection* connection = nullptr;
  std::call_once(once, [] {
    GError* error = nullptr;
    // A failed connect leaves connection null for good, because the once_flag is never reset.
    connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
  });
  return connection;
}

namespace {
gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // Removing the source makes it run exactly once. GLib then calls destroy, which frees the heap
  // copy.
  return G_SOURCE_REMOVE;
}
void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void post_to_ui(std::function<void()> fn) {
  // g_idle_add always targets the global default context, never the caller's.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy);
}

void on_ui_thread(std::function<void()> fn) {
  // True only on the thread that has acquired the default context, which is the thread running the
  // UI main loop.
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  post_to_ui(std::move(fn));
}

}  // namespace velnor::linux_backend::bus
