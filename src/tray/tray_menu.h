#pragma once
#include <string>

#include "app/app_context.h"
#include "platform/tray.h"
#include "support/status.h"

namespace velnor {

// Builds the tray icon with its menu and stores it in AppState.
Status build_tray(AppContext& ctx);

void on_tray_click(AppContext& ctx, const platform::TrayEvent& event);
void on_tray_menu(AppContext& ctx, const std::string& id);

// Close request of the main window: hide, and the first time a hint.
void on_close_requested(AppContext& ctx);

// Forget the company, clear browsing data at the next start, restart.
void switch_company(AppContext& ctx);

}  // namespace velnor
