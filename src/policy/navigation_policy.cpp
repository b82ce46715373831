#include "policy/navigation_policy.h"
namespace velnor {
bool matches_path_list(std::string_view, const std::vector<std::string_view>&) { return false; }
bool decide_navigation(AppContext&, std::string_view) { return false; }
bool decide_new_window(AppContext&, std::string_view) { return false; }
void open_external(AppContext&, std::string_view) {}
}  // namespace velnor
