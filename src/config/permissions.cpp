#include "config/permissions.h"

#include <algorithm>

#include "url/url.h"

namespace velnor {
namespace {

// Origins compare as parsed tuples, so letter case and an explicit default
// port in the granted text do not matter.
std::optional<url::Origin> tuple_origin(std::string_view text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::nullopt;
  url::Origin o = parsed->origin();
  if (o.opaque) return std::nullopt;
  return o;
}

// The local asset scheme is not special, so the URL Standard gives it an
// opaque origin; the engine still names such pages by scheme and host, and
// so does the local-origin test.
bool same_scheme_host_port(std::string_view a, std::string_view b) {
  auto ua = url::Url::parse(a);
  auto ub = url::Url::parse(b);
  return ua && ub && ua->has_host() && ub->has_host() && !ua->host().empty() &&
         ua->scheme() == ub->scheme() && ua->host() == ub->host() && ua->port() == ub->port();
}

bool pattern_covers(std::string_view pattern, const url::Origin& caller) {
  // Patterns are "{origin}/*": the origin part decides, the wildcard path
  // covers every page under it.
  if (pattern.size() < 2 || pattern.substr(pattern.size() - 2) != "/*") return false;
  auto origin = tuple_origin(pattern.substr(0, pattern.size() - 2));
  return origin && *origin == caller;
}

}  // namespace

std::string permission_name(bool allow, std::string_view command) {
  std::string out = allow ? "allow-" : "deny-";
  for (char c : command) out.push_back(c == '_' ? '-' : c);
  return out;
}

const std::vector<std::string>& app_permissions() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (auto c : kCommandNames) v.push_back(permission_name(true, c));
    for (auto c : kCommandNames) v.push_back(permission_name(false, c));
    return v;
  }();
  return all;
}

Capability main_capability() {
  return Capability{"main-capability", {"main"}, {}, true,
                    {permission_name(true, "open_workspace"), std::string(kShellDefaultPermission)}};
}

Capability messenger_capability(std::size_t n, std::string_view origin_text) {
  return Capability{"remote-chat-" + std::to_string(n),
                    {"main"},
                    {std::string(origin_text) + "/*"},
                    true,
                    {"allow-desktop-notify", "allow-desktop-set-badge", "allow-desktop-flash"}};
}

bool may_invoke(std::string_view command, const Caller& caller,
                const std::vector<Capability>& capabilities, std::string_view local_asset_origin) {
  std::string allow;
  if (command == kVersionCommand) {
    allow = kShellDefaultPermission;
  } else if (std::find(std::begin(kCommandNames), std::end(kCommandNames), command) !=
             std::end(kCommandNames)) {
    allow = permission_name(true, command);
  } else {
    return false;
  }
  const std::string deny = permission_name(false, command);

  auto caller_origin = tuple_origin(caller.origin);
  const bool caller_is_local = same_scheme_host_port(caller.origin, local_asset_origin);

  bool allowed = false;
  for (const Capability& cap : capabilities) {
    if (std::find(cap.windows.begin(), cap.windows.end(), caller.window) == cap.windows.end())
      continue;
    bool covers = false;
    // A remote pattern never covers the local page by accident and vice versa:
    // the local origin is only covered through the `local` switch.
    if (caller_is_local) {
      covers = cap.local;
    } else if (caller_origin) {
      covers = std::any_of(cap.remote_patterns.begin(), cap.remote_patterns.end(),
                           [&](const std::string& p) { return pattern_covers(p, *caller_origin); });
    }
    if (!covers) continue;
    const auto& perms = cap.permissions;
    if (std::find(perms.begin(), perms.end(), deny) != perms.end()) return false;
    if (std::find(perms.begin(), perms.end(), allow) != perms.end()) allowed = true;
  }
  return allowed;
}

CapabilityRegistry::CapabilityRegistry() : capabilities_{main_capability()} {}

void CapabilityRegistry::add(Capability capability) {
  std::lock_guard lock(mutex_);
  capabilities_.push_back(std::move(capability));
}

std::vector<Capability> CapabilityRegistry::snapshot() const {
  std::lock_guard lock(mutex_);
  return capabilities_;
}

bool CapabilityRegistry::may_invoke(std::string_view command, const Caller& caller,
                                    std::string_view local_asset_origin) const {
  return velnor::may_invoke(command, caller, snapshot(), local_asset_origin);
}

}  // namespace velnor
