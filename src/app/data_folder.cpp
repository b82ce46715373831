/*
 * Resolves the per-user data folder afresh on every request: XDG_DATA_HOME when it is absolute,
 * otherwise the home directory from HOME or the password database, joined with
 * kr.velnor.messenger. path() creates the folder before returning a file inside it. The marker
 * helpers build on path() to record one-time events and a pending browsing-data clear as files
 * holding "1".
 */
#include "app/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "support/atomic_file.h"

namespace velnor {
namespace {

std::optional<std::filesystem::path> home_dir() {
  // An empty or relative HOME falls through to the password entry; an entry that is not absolute
  // gives no folder at all.
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return std::filesystem::path(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

}  // namespace

DataFolder DataFolder::system() {
  return DataFolder([]() -> std::optional<std::filesystem::path> {
    // Relative XDG values are invalid by the base-directory rules and ignored.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/')
      return std::filesystem::path(x) / "kr.velnor.messenger";
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / ".local" / "share" / "kr.velnor.messenger";
  });
}

std::optional<std::filesystem::path> DataFolder::path(std::string_view name) const {
  auto folder = resolve_ ? resolve_() : std::nullopt;
  if (!folder) return std::nullopt;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);  // a failure shows up in the file operation
  return *folder / std::filesystem::path(std::string(name));
}

bool write_marker(const std::filesystem::path& path) {
  return !write_file_atomic(path, "1").has_value();
}

bool mark_once(const DataFolder& folder, std::string_view marker) {
  auto p = folder.path(marker);
  // With no folder nothing can be recorded, and the answer is false, the same as when the marker
  // already exists.
  if (!p) return false;
  if (path_exists(*p)) return false;
  write_marker(*p);  // a failed write still counts as the first time
  return true;
}

void schedule_browsing_data_clear(const DataFolder& folder) {
  if (auto p = folder.path("clear-browsing.pending")) write_marker(*p);
}

}  // namespace velnor
