#pragma once
// The one-time setup step, run on the UI thread once the facilities exist.
#include <string>
#include <vector>

#include "app/app_context.h"
#include "support/status.h"

namespace velnor {

// True when any argument is exactly "--hidden".
bool start_hidden(const std::vector<std::string>& args);

// First page, window, browsing-data clear, tray, then the background tasks.
Status run_setup(AppContext& ctx, const std::vector<std::string>& args);

// After a company switch: removes "clear-browsing.pending" and, only when
// that worked, clears the main view's browsing data.
void consume_browsing_data_clear(AppContext& ctx);

}  // namespace velnor
