#pragma once
// What the running process knows. Each field has its own lock; code copies a
// value out or swaps one in and never holds two locks at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/tray.h"
#include "support/guarded.h"
#include "support/rgba_image.h"
#include "workspace/workspace.h"

namespace velnor {

// A company's decoded icon; each side 1 to 1024 pixels.
using BrandIcon = RgbaImage;

struct AppState {
  Guarded<std::optional<Workspace>> workspace;
  Guarded<std::set<std::string>> granted_origins;
  Guarded<std::optional<BrandIcon>> brand_icon;
  Guarded<bool> on_login_page{false};
  Guarded<std::shared_ptr<platform::TrayIcon>> tray;
  Guarded<std::uint32_t> unread{0};
};

}  // namespace velnor
