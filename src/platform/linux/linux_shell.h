#pragma once
// The GTK application shell: main window with its web view, tray, exit and
// restart.
#include <gtk/gtk.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "platform/shell.h"

namespace velnor::linux_backend {

// Scheme and host of the embedded pages. "local.invalid" is a reserved name
// that no real server can have.
inline constexpr const char* kAssetScheme = "velnor-app";
inline constexpr const char* kIpcScheme = "velnor-ipc";
inline constexpr const char* kLocalHost = "local.invalid";

class LinuxShell : public platform::Shell {
 public:
  // `argv` is the process's own, for restart().
  LinuxShell(GtkApplication* app, std::vector<std::string> argv);
  ~LinuxShell() override;

  // The handle every window callback works with; set once before setup.
  void attach(AppContext* ctx) { ctx_ = ctx; }

  Status create_main_window(const platform::MainWindowSpec& spec) override;
  std::shared_ptr<platform::MainWindow> main_window() override;
  Expected<std::shared_ptr<platform::TrayIcon>> build_tray(const platform::TraySpec& spec) override;
  std::string local_asset_origin() const override;
  void exit(int code) override;
  void restart() override;

 private:
  GtkApplication* app_;
  std::vector<std::string> argv_;
  AppContext* ctx_ = nullptr;
  std::mutex mutex_;
  std::shared_ptr<platform::MainWindow> window_;
};

}  // namespace velnor::linux_backend
