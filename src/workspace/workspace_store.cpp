#include "workspace/workspace_store.h"

#include <system_error>

#include "support/atomic_file.h"
#include "workspace/address_rules.h"
#include "workspace/workspace_json.h"

namespace velnor {
namespace {

constexpr std::string_view kFileName = "workspace.json";

}  // namespace

Status save_workspace(const DataFolder& data, const Workspace& ws) {
  auto path = data_path(data, kFileName);
  if (!path) return Status::failure(kNoDataFolderMessage);
  // Written beside the old file and renamed over it, so an interrupted save
  // keeps the previous company instead of leaving half a record.
  if (auto err = write_file_atomic(*path, workspace_to_json(ws))) return Status::failure(*err);
  return Status::success();
}

std::optional<Workspace> load_workspace(const DataFolder& data) {
  auto path = data_path(data, kFileName);
  if (!path) return std::nullopt;
  auto text = read_file(*path);
  if (!text) return std::nullopt;
  auto ws = parse_workspace_json(*text);
  if (!ws || !validate_workspace(*ws)) return std::nullopt;
  return ws;
}

void delete_workspace(const DataFolder& data, AppState& state) {
  if (auto path = data_path(data, kFileName)) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);  // already gone or not removable: nothing to report
  }
  state.workspace.set(std::nullopt);
}

}  // namespace velnor
