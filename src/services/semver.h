#pragma once
// Semantic Versioning 2.0.0: parsing and precedence. Build metadata is kept
// for completeness but never takes part in a comparison.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor {

struct SemVer {
  // Numeric parts stay as their decimal text (no leading zeros, so length and
  // then text order is numeric order); no size limit and no overflow.
  std::string major, minor, patch;
  std::vector<std::string> prerelease;
  std::vector<std::string> build;
};

// nullopt for anything that is not exactly a SemVer 2.0.0 version ("v1.0.0",
// "1.0", "01.0.0", "1.0.0-", "1.0.0-a..b" are all refused).
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0, >0 by SemVer precedence.
int compare_semver(const SemVer& a, const SemVer& b);

// Whether `candidate` is a strictly greater version than `running`; false when
// either is not a valid version.
bool is_newer_version(std::string_view candidate, std::string_view running);

}  // namespace velnor
