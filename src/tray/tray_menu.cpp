#include "tray/tray_menu.h"
namespace velnor {
Status build_tray(AppContext&) { return Status::success(); }
void on_tray_click(AppContext&, const platform::TrayEvent&) {}
void on_tray_menu(AppContext&, const std::string&) {}
void on_close_requested(AppContext&) {}
void switch_company(AppContext&) {}
}  // namespace velnor
