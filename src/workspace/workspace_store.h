#pragma once
// workspace.json in the data folder.
#include <optional>

#include "app/app_state.h"
#include "app/data_folder.h"
#include "support/status.h"
#include "workspace/workspace.h"

namespace velnor {

inline constexpr const char* kNoDataFolderMessage = "설정 폴더를 찾지 못했습니다.";

// Failure "설정 폴더를 찾지 못했습니다." without a folder, otherwise the
// operating system's own error text.
Status save_workspace(const DataFolder& data, const Workspace& ws);

// Every failure gives none and leaves the file untouched.
std::optional<Workspace> load_workspace(const DataFolder& data);

// Removes the file (failures ignored) and clears the current workspace.
void delete_workspace(const DataFolder& data, AppState& state);

}  // namespace velnor
