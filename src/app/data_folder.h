#pragma once
// The per-user folder holding workspace.json, the marker files and the
// brand-icon cache. Resolved afresh for every file operation, never cached,
// and created on demand.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace velnor {

class DataFolder {
 public:
  using Resolver = std::function<std::optional<std::filesystem::path>()>;
  explicit DataFolder(Resolver resolve_folder) : resolve_(std::move(resolve_folder)) {}

  // $XDG_DATA_HOME/kr.velnor.messenger, defaulting to
  // ~/.local/share/kr.velnor.messenger.
  static DataFolder system();

  // The folder joined with `name`; creates the folder with its parents
  // (errors ignored). None when the folder cannot be resolved.
  std::optional<std::filesystem::path> path(std::string_view name) const;

 private:
  Resolver resolve_;
};

inline std::optional<std::filesystem::path> data_path(const DataFolder& folder,
                                                      std::string_view name) {
  return folder.path(name);
}

// True the first time (marker absent); writes the marker "1".
bool mark_once(const DataFolder& folder, std::string_view marker);

// Writes "clear-browsing.pending" for the next start.
void schedule_browsing_data_clear(const DataFolder& folder);

// Writes a marker file holding the single byte "1"; false on failure.
bool write_marker(const std::filesystem::path& path);

}  // namespace velnor
