#pragma once
// Tray icon with its menu. Setters may be called from any thread; the
// handlers in TraySpec run on the UI thread.
#include <functional>
#include <string>
#include <vector>

#include "support/rgba_image.h"

namespace velnor::platform {

struct TrayMenuEntry {
  enum class Kind { Item, Check, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool checked = false;
};

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  bool button_up = true;
};

struct TraySpec {
  std::string id;
  RgbaImage icon;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  bool menu_on_left_click = false;
  std::function<void(const TrayEvent&)> on_click;
  std::function<void(const std::string& item_id)> on_menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void set_icon(const RgbaImage& icon) = 0;
  virtual void set_checked(const std::string& item_id, bool checked) = 0;
};

}  // namespace velnor::platform
