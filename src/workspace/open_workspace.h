#pragma once
// Opening a company: the open_workspace command body and the operations the
// rest of the program reuses.
#include <string>

#include "app/app_context.h"
#include "support/status.h"
#include "support/task.h"
#include "workspace/workspace.h"

namespace velnor {

inline constexpr const char* kCheckCodeMessage = "회사 코드를 확인하세요.";

// Resolves with the company name, or fails with the message for the page.
Task<Expected<std::string>> open_workspace(AppContext& ctx, std::string typed_code);

// Makes `ws` current: state, origin grant, tray status, cached and
// downloaded brand icon. Callable from the UI thread and from tasks.
Status apply_workspace(AppContext& ctx, const Workspace& ws);

// Navigates the main view to the messenger page; silent without a window or
// a parsable address.
void open_messenger(AppContext& ctx, const Workspace& ws);

}  // namespace velnor
