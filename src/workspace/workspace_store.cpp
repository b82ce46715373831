#include "workspace/workspace_store.h"
namespace velnor {
Status save_workspace(const DataFolder&, const Workspace&) { return Status::failure(kNoDataFolderMessage); }
std::optional<Workspace> load_workspace(const DataFolder&) { return std::nullopt; }
void delete_workspace(const DataFolder&, AppState& state) { state.workspace.set(std::nullopt); }
}  // namespace velnor
