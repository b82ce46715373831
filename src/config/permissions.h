#pragma once
// Which page may call which native command. The build-time capability covers
// the local page; each opened messenger origin adds a runtime capability.
// The decision is one pure function of those capabilities and the caller.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor {

// Commands pages may call, in table order.
inline constexpr std::string_view kCommandNames[] = {
    "open_workspace", "desktop_notify", "desktop_set_badge", "desktop_flash"};

// The shell's built-in command returning the application version.
inline constexpr std::string_view kVersionCommand = "app_version";
// Permission covering the shell's own operations offered to the local page.
inline constexpr std::string_view kShellDefaultPermission = "core:default";

// "allow-" / "deny-" followed by the command with "_" written as "-".
std::string permission_name(bool allow, std::string_view command);

// Every allow and deny permission of the program's own commands.
const std::vector<std::string>& app_permissions();

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;          // window labels
  std::vector<std::string> remote_patterns;  // "{origin}/*"
  bool local = true;                         // also covers the local asset origin
  std::vector<std::string> permissions;
};

// The local page's capability: "allow-open-workspace" and the shell defaults.
Capability main_capability();

// The capability granting one messenger origin the three desktop commands.
Capability messenger_capability(std::size_t n, std::string_view origin_text);

struct Caller {
  std::string window;  // label of the calling window
  // The engine-supplied origin of the calling page, serialized; "null" or
  // empty when opaque or unknown.
  std::string origin;
};

// May `command` be called by `caller`? `local_asset_origin` is the
// serialized origin of the embedded pages.
bool may_invoke(std::string_view command, const Caller& caller,
                const std::vector<Capability>& capabilities,
                std::string_view local_asset_origin);

// Thread-safe list of the build-time capability plus the runtime grants.
class CapabilityRegistry {
 public:
  CapabilityRegistry();
  void add(Capability capability);
  std::vector<Capability> snapshot() const;
  bool may_invoke(std::string_view command, const Caller& caller,
                  std::string_view local_asset_origin) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Capability> capabilities_;
};

}  // namespace velnor
