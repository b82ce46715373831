// Process entry: facilities, state, command handler, setup, window events,
// then the GTK main loop.
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/main_window_ops.h"
#include "app/startup.h"
#include "config/build_settings.h"
#include "net/asio_runtime.h"
#include "net/curl_http_client.h"
#include "platform/linux/facilities_linux.h"
#include "platform/linux/freedesktop.h"
#include "platform/linux/linux_shell.h"
#include "platform/linux/services_linux.h"

namespace {

struct Entry {
  velnor::AppContext* ctx = nullptr;
  std::vector<std::string> args;
  bool activated_once = false;
};

int fail_start(const std::string& why) {
  std::fprintf(stderr, "앱 실행 실패: %s\n", why.c_str());
  return 1;
}

void on_startup(GApplication* app, gpointer data) {
  auto* entry = static_cast<Entry*>(data);
  velnor::Status setup = velnor::run_setup(*entry->ctx, entry->args);
  if (!setup) {
    std::fprintf(stderr, "앱 실행 실패: %s\n", setup.error().c_str());
    entry->ctx->shell.exit(1);
  }
  // The main window is hidden, never destroyed, so nothing else would keep
  // the application alive while it sits in the tray.
  g_application_hold(app);
}

void on_activate(GApplication*, gpointer data) {
  auto* entry = static_cast<Entry*>(data);
  // The first activation is this process's own start; later ones are second
  // starts handing over.
  if (!entry->activated_once) {
    entry->activated_once = true;
    return;
  }
  velnor::show_main_window(*entry->ctx);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velnor;
  const BuildSettings& settings = build_settings();
  std::vector<std::string> argv_all(argv, argv + argc);
  Entry entry;
  entry.args.assign(argv_all.begin() + (argc > 0 ? 1 : 0), argv_all.end());

  // The window class is the one the desktop entry names (StartupWMClass).
  g_set_prgname(settings.identity.package_name.c_str());
  gdk_set_program_class(settings.identity.package_name.c_str());
  g_set_application_name(settings.identity.product_name.c_str());

  // The shell needs the display and the session bus (the single-instance
  // claim lives there); without either the start fails in our own words
  // rather than in the toolkit's.
  if (!gtk_init_check(nullptr, nullptr)) return fail_start("the display could not be opened");
  GError* bus_error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (!bus) {
    std::string why = "the session bus could not be reached";
    if (bus_error) why += std::string(": ") + bus_error->message;
    g_clear_error(&bus_error);
    return fail_start(why);
  }
  g_object_unref(bus);
  gtk_window_set_default_icon_name(settings.identity.identifier.c_str());

  GtkApplication* app = gtk_application_new(settings.identity.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);

  // Facilities, in this order: single instance, start at log-on, updater, URL opener.
  auto single_instance = linux_backend::make_single_instance(app);
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = argc > 0 ? std::filesystem::absolute(argv[0]) : std::filesystem::path();
  auto autostart = linux_backend::make_xdg_autostart(self);
  auto installer = linux_backend::make_installer_launcher();
  auto url_opener = linux_backend::make_url_opener();

  AppState state;
  DataFolder data = DataFolder::system();
  CapabilityRegistry capabilities;
  net::AsioRuntime runtime(2);
  net::CurlHttpClient http(runtime, settings.extra_ca_pem);
  auto notifier = linux_backend::make_linux_notifier();
  linux_backend::LinuxShell shell(app, argv_all);

  AppContext ctx{settings,   state,    data,     capabilities,     shell,       runtime,
                 http,       *notifier, *autostart, *single_instance, *url_opener, *installer};
  shell.attach(&ctx);
  entry.ctx = &ctx;

  g_signal_connect(app, "startup", G_CALLBACK(on_startup), &entry);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &entry);
  // Only the program name goes to GApplication: "--hidden" is ours, and a
  // second start's arguments are not forwarded.
  char* gapp_argv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  const int status = g_application_run(G_APPLICATION(app), argc > 0 ? 1 : 0, gapp_argv);
  std::fflush(nullptr);
  // Worker threads may still be inside tasks that use the context; the
  // process ends here without unwinding it.
  _exit(status);
}
