#pragma once
// The main window with its web view. Every method may be called from any
// thread: the backend carries it out on the UI thread and returns when done.
#include <cstdint>
#include <optional>
#include <string>

#include "support/rgba_image.h"

namespace velnor::platform {

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;  // raise and take keyboard focus
  // Keyboard focus; nullopt when the query failed.
  virtual std::optional<bool> has_focus() = 0;
  // Informational attention request (taskbar flash / urgency hint).
  virtual void request_attention() = 0;
  // The unread badge of the taskbar button or launcher. `count` 0 clears it;
  // `badge` is the rendered overlay image where the platform shows images.
  virtual void set_unread_overlay(std::uint32_t count, const RgbaImage* badge) = 0;
  virtual void set_icon(const RgbaImage& icon) = 0;
  // Navigates the view; the navigation still passes the navigation policy.
  virtual void navigate(const std::string& url) = 0;
  // Evaluates a script in the main frame; the result is not awaited.
  virtual void evaluate_script(const std::string& script) = 0;
  // Removes cookies, storage and cache of the view's profile.
  virtual void clear_browsing_data() = 0;
};

}  // namespace velnor::platform
