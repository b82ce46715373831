#pragma once
#include "app/app_context.h"
#include "support/task.h"

namespace velnor {

// Checks for signed releases at start and every six hours; installs them.
Task<void> update_loop(AppContext& ctx);

}  // namespace velnor
