/*
 * Parses Semantic Versioning 2.0.0 text into SemVer and ranks two versions. parse_semver strips
 * build metadata after the first '+', then the pre-release after the first '-' in what remains,
 * then requires exactly three numeric parts. compare_semver compares the numeric parts by length
 * and then text, then the pre-release identifiers one by one. Build metadata is parsed but never
 * read by the comparison.
 */
#include "services/semver.h"

#include <algorithm>

namespace velnor {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

bool valid_numeric(std::string_view s) {
  // A single digit, or several digits with no leading zero: "0" and "10" pass, "00" and "01" fail.
  return !s.empty() && all_digits(s) && (s.size() == 1 || s[0] != '0');
}

// Keeps empty pieces: "1..2" gives three parts with an empty middle one, and "" gives one empty
// part. Callers reject these.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Dot-separated identifiers; pre-release numeric ones may not have leading
// zeros, build ones may.
std::optional<std::vector<std::string>> parse_identifiers(std::string_view s, bool prerelease) {
  std::vector<std::string> out;
  for (std::string_view id : split_dots(s)) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return std::nullopt;
    if (prerelease && all_digits(id) && !valid_numeric(id)) return std::nullopt;
    out.emplace_back(id);
  }
  return out;
}

// Correct only for digit strings without leading zeros. "9" ranks below "10" because it is
// shorter; equal lengths fall back to text order.
int compare_numeric(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) return compare_numeric(a, b);
  if (an != bn) return an ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  int c = a.compare(b);               // ASCII order
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  // The build is cut off first because '-' may appear inside build identifiers: in "1.0.0+b-1" the
  // dash belongs to the build.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    auto build = parse_identifiers(core.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    core = core.substr(0, plus);
  }
  // The first '-' starts the pre-release, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    auto pre = parse_identifiers(core.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.prerelease = std::move(*pre);
    core = core.substr(0, dash);
  }
  auto parts = split_dots(core);
  if (parts.size() != 3) return std::nullopt;
  for (auto p : parts)
    if (!valid_numeric(p)) return std::nullopt;
  v.major = parts[0];
  v.minor = parts[1];
  v.patch = parts[2];
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  // Example: 1.10.0 against 1.9.0 compares "10" with "9", and the longer text ranks higher.
  for (auto [x, y] : {std::pair{&a.major, &b.major}, {&a.minor, &b.minor}, {&a.patch, &b.patch}})
    if (int c = compare_numeric(*x, *y)) return c;
  // A pre-release ranks below the release itself.
  if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
  const std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = compare_identifier(a.prerelease[i], b.prerelease[i])) return c;
  // Equal prefixes rank the shorter list lower: "1.0.0-alpha" ranks below "1.0.0-alpha.1".
  if (a.prerelease.size() != b.prerelease.size())
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
  return 0;
}

bool is_newer_version(std::string_view candidate, std::string_view running) {
  auto c = parse_semver(candidate);
  auto r = parse_semver(running);
  return c && r && compare_semver(*c, *r) > 0;
}

}  // namespace velnor
