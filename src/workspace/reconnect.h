#pragma once
#include "app/app_context.h"
#include "support/task.h"
#include "workspace/workspace.h"

namespace velnor {

// Re-resolves the saved company at start, retrying with back-off while
// offline, falling back to the saved record when the company server answers.
Task<void> reconnect_saved_workspace(AppContext& ctx, Workspace saved);

// Whether any HTTP response arrives from the company's login page (8 s).
Task<bool> probe_login_page(AppContext& ctx, const Workspace& saved);

}  // namespace velnor
