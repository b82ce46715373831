#pragma once
#include "app/app_context.h"

namespace velnor {

// Unminimize, show and focus the main window, then re-apply its unread badge.
void show_main_window(AppContext& ctx);

}  // namespace velnor
