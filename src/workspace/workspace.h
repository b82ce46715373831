#pragma once
#include <optional>
#include <string>

namespace velnor {

// One company's messenger. Equality is byte-for-byte on all five fields; an
// absent iconUrl equals only an absent one.
struct Workspace {
  std::string code;
  std::string name;
  std::string baseUrl;
  std::string chatPath;
  std::optional<std::string> iconUrl;
  friend bool operator==(const Workspace&, const Workspace&) = default;
};

}  // namespace velnor
