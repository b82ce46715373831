#pragma once
#include <chrono>

#include "app/app_context.h"
#include "support/task.h"

namespace velnor {

inline constexpr std::chrono::seconds check_interval{21600};
inline constexpr std::chrono::seconds retry_delay{600};

enum class UpdateOutcome { NoUpdate, Postponed, Failed, Installed };

// One check, and the install when a newer release may go in now.
Task<UpdateOutcome> update_cycle(AppContext& ctx, bool first_cycle);

// Checks for signed releases at start and every six hours; installs them.
Task<void> update_loop(AppContext& ctx);

}  // namespace velnor
