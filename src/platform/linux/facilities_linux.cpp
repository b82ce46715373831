/*
 * Gives the Linux backend its single-instance claim and its URL opener. BusNameInstance holds the
 * GtkApplication pointer without owning it and, on release(), asks the bus daemon to drop the
 * application id as a bus name. DefaultHandlerOpener hands each URL to GIO's default-handler
 * launch on the UI thread and reports whether the launch succeeded.
 */
#include "platform/linux/facilities_linux.h"

#include "platform/linux/ui_thread.h"

namespace velnor::linux_backend {
namespace {

class BusNameInstance : public platform::SingleInstance {
 public:
  explicit BusNameInstance(GtkApplication* app) : app_(app) {}
  // Blocks the calling thread for up to 2000 ms waiting for the bus daemon's reply. The reply's
  // code is discarded, so release() reports nothing either way.
  void release() override {
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
    const char* id = g_application_get_application_id(G_APPLICATION(app_));
    // Without a bus connection or an application id there is no name to give up.
    if (!bus || !id) return;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", id), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }

 private:
  GtkApplication* app_;
};

class DefaultHandlerOpener : public platform::UrlOpener {
 public:
  bool open(const std::string& url) override {
    // The lambda writes ok by reference, so the returned value reflects the launch only once
    // run_on_ui has run it; otherwise it stays false.
    bool ok = false;
    // GIO's launch context wants the main thread's display state.
    run_on_ui([&] {
      GError* error = nullptr;
      ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
      // The GError text is discarded; failure reaches the caller only as false.
      if (error) g_error_free(error);
    });
    return ok;
  }
};

}  // namespace

std::unique_ptr<platform::SingleInstance> make_single_instance(GtkApplication* app) {
  return std::make_unique<BusNameInstance>(app);
}

std::unique_ptr<platform::UrlOpener> make_url_opener() { return std::make_unique<DefaultHandlerOpener>(); }

}  // namespace velnor::linux_backend
