/*
 * Implements the GTK shell around one main window, kept in a mutex-guarded field.
 * create_main_window needs attach() first, builds the web window through run_on_ui, and stores it
 * only if none exists yet; main_window reads it under the same lock. exit flushes stdio and ends
 * the process without running destructors, and restart launches the program again before calling
 * exit.
 */
#include "platform/linux/linux_shell.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/linux/freedesktop.h"
#include "platform/linux/ui_thread.h"
#include "platform/linux/web_window.h"

namespace velnor::linux_backend {

LinuxShell::LinuxShell(GtkApplication* app, std::vector<std::string> argv)
    : app_(app), argv_(std::move(argv)) {}

LinuxShell::~LinuxShell() = default;

Status LinuxShell::create_main_window(const platform::MainWindowSpec& spec) {
  {
    std::lock_guard lock(mutex_);
    if (window_) return Status::failure("a window labelled \"" + spec.label + "\" already exists");
  }
  if (!ctx_) return Status::failure("the shell has no application handle");
  // Starts as a failure, so if the lambda never assigns it the call reports "window not built".
  Expected<std::shared_ptr<platform::MainWindow>> made =
      Expected<std::shared_ptr<platform::MainWindow>>::failure("window not built");
  run_on_ui([&] { made = make_web_window(app_, *ctx_, spec); });
  if (!made) return Status::failure(made.error());
  std::lock_guard lock(mutex_);
  window_ = std::move(made.value());
  return Status::success();
}

std::shared_ptr<platform::MainWindow> LinuxShell::main_window() {
  std::lock_guard lock(mutex_);
  return window_;
}

Expected<std::shared_ptr<platform::TrayIcon>> LinuxShell::build_tray(const platform::TraySpec& spec) {
  return build_linux_tray(spec);
}

std::string LinuxShell::local_asset_origin() const {
  return std::string(kAssetScheme) + "://" + kLocalHost;
}

void LinuxShell::exit(int code) {
  // The web view's profile lives in its own processes, which flush their
  // stores themselves; nothing in this process needs unwinding.
  std::fflush(nullptr);
  _exit(code);
}

void LinuxShell::restart() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> args = argv_;
  // Uses the resolved executable so that flags 0, which do not search PATH, still find the program
  // when argv[0] was relative or bare; if readlink fails, the original argv[0] is kept.
  if (!ec && !args.empty()) args[0] = self.string();
  std::vector<char*> c_args;
  for (auto& a : args) c_args.push_back(a.data());
  // g_spawn_async needs a null-terminated array; the pointers stay valid because args is not
  // changed afterwards.
  c_args.push_back(nullptr);
  GError* error = nullptr;
  if (!args.empty() &&
      !g_spawn_async(nullptr, c_args.data(), nullptr, static_cast<GSpawnFlags>(0), nullptr, nullptr, nullptr, &error)) {
    // On spawn failure the error is only freed, and the process still exits with 0.
    if (error) g_error_free(error);
  }
  exit(0);
}

}  // namespace velnor::linux_backend
