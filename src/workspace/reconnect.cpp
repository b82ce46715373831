#include "workspace/reconnect.h"
namespace velnor {
Task<void> reconnect_saved_workspace(AppContext&, Workspace) { co_return; }
Task<bool> probe_login_page(AppContext&, const Workspace&) { co_return false; }
}  // namespace velnor
