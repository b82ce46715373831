#pragma once
// The updater: reads the release manifest, and downloads, verifies and starts
// a newer signed installer. `update_loop` (update.h) decides when.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "services/minisign.h"
#include "support/status.h"
#include "support/task.h"

namespace velnor::updater {

inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
inline constexpr std::size_t kMaxInstallerBytes = 512u * 1024 * 1024;
inline constexpr std::chrono::milliseconds kManifestTimeout{30'000};
inline constexpr std::chrono::milliseconds kDownloadTimeout{30 * 60'000};

struct Release {
  std::string version;
  std::string url;        // https address of the installer, serialized
  std::string signature;  // base64 of the whole minisign signature file
};

struct CheckResult {
  enum class Kind { NoUpdate, Available, Failed } kind = Kind::Failed;
  Release release;    // Available only
  std::string error;  // Failed only; never shown to users
};

// What the build settings configure, read once per cycle.
struct Updater {
  std::string endpoint;
  std::string target;
  std::string running_version;
  minisign::PublicKey key;
  std::vector<std::string> installer_args;
};

// Fails when the settings cannot make an updater (no https endpoint, a bad
// public key, an invalid running version).
Expected<Updater> make_updater(const BuildSettings& settings);

// The installer arguments for an install mode: "passive" → "--passive",
// "quiet" → "--quiet", anything else none.
std::vector<std::string> install_mode_args(std::string_view mode);

// Reads a manifest body (JSON object; duplicate keys, non-object roots and
// wrong types fail) and decides against the running version.
CheckResult read_manifest(std::string_view body, std::string_view target,
                          std::string_view running_version);

// Fetches the manifest: 204 → NoUpdate, other non-2xx → Failed.
Task<CheckResult> check(AppContext& ctx, const Updater& updater);

// Downloads the installer, verifies its signature, stores it in a private
// temporary folder and starts it detached. Returns only on failure; on
// success it asks the shell to end the process with status 0 and returns
// success (the shell's exit normally never returns).
Task<Status> download_and_install(AppContext& ctx, const Updater& updater, Release release);

}  // namespace velnor::updater
