#pragma once
// The application shell: the window, the tray, process lifetime.
#include <functional>
#include <memory>
#include <string>

#include "platform/main_window.h"
#include "platform/tray.h"
#include "support/status.h"

namespace velnor::platform {

struct MainWindowSpec {
  std::string label = "main";
  std::string title;
  std::string initial_page;  // path of an embedded asset, e.g. "index.html?connecting=1"
  int width = 1100;
  int height = 760;
  int min_width = 420;
  int min_height = 520;
  bool visible = true;
  std::string user_agent_suffix;  // appended to the engine's own browser text
};

class Shell {
 public:
  virtual ~Shell() = default;
  // UI thread, once. Builds the window with its web view; an error fails start-up.
  virtual Status create_main_window(const MainWindowSpec& spec) = 0;
  // Any thread. The live main window, or null before it exists.
  virtual std::shared_ptr<MainWindow> main_window() = 0;
  // UI thread. Builds the tray icon and its menu.
  virtual Expected<std::shared_ptr<TrayIcon>> build_tray(const TraySpec& spec) = 0;
  // Any thread. The origin under which embedded assets are served,
  // serialized (scheme://host), without a trailing slash.
  virtual std::string local_asset_origin() const = 0;
  // Any thread. Ends the process with `code` after the shell's clean-up.
  virtual void exit(int code) = 0;
  // UI thread. Starts the same executable with the same arguments, then
  // ends this process with status 0.
  virtual void restart() = 0;
};

}  // namespace velnor::platform
