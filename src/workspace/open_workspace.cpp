#include "workspace/open_workspace.h"
namespace velnor {
Task<Expected<std::string>> open_workspace(AppContext&, std::string) { co_return Expected<std::string>::failure(kCheckCodeMessage); }
Status apply_workspace(AppContext& ctx, const Workspace& ws) { ctx.state.workspace.set(ws); return Status::success(); }
void open_messenger(AppContext&, const Workspace&) {}
}  // namespace velnor
