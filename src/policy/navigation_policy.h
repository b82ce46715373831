#pragma once
// Which addresses the main view may show.
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"

namespace velnor {

bool matches_path_list(std::string_view path, const std::vector<std::string_view>& list);

// Main-frame navigations (redirects included). True lets it proceed.
bool decide_navigation(AppContext& ctx, std::string_view url);

// Requests for a new window: always refused, http(s)/mailto/tel opened outside.
bool decide_new_window(AppContext& ctx, std::string_view url);

void open_external(AppContext& ctx, std::string_view url);

}  // namespace velnor
