/*
 * Tests the version rules used by the updater: parse_semver, compare_semver and is_newer_version.
 * The ascending chain checks every pair in both directions, plus equality with itself, so any
 * break in the ordering shows up between some two entries. The newer-than cases run against
 * "0.2.0": build metadata is ignored, and any invalid string, including one with stray spaces or
 * full-width digits, is never newer. The last test shows that leading zeros are allowed in build
 * metadata but not in numeric prerelease identifiers.
 */
#include "services/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velnor {
namespace {

// Each version ranks strictly below the next one.
TEST(SemVer, PrecedenceChain) {
  // Numeric identifiers compare by value, so "beta.2" ranks below "beta.11". A numeric identifier
  // ranks below an alphanumeric one ("alpha.1" below "alpha.beta"), and a shorter list of
  // identifiers ranks below a longer one with the same start.
  const std::vector<std::string> ascending = {
      "0.1.9",         "0.2.0-rc.1",     "0.2.0",          "0.2.1",       "0.10.0",
      "1.0.0-alpha",   "1.0.0-alpha.1",  "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
      "1.0.0-beta.11", "1.0.0-rc.1",     "1.0.0",          "1.0.1",       "1.1.0",
      "2.0.0",         "18446744073709551616.0.0",  // beyond 64 bits
  };
  // Each pair is checked in both directions, which catches a compare that is not antisymmetric.
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    auto a = parse_semver(ascending[i]);
    ASSERT_TRUE(a) << ascending[i];
    EXPECT_EQ(compare_semver(*a, *a), 0) << ascending[i];
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      auto b = parse_semver(ascending[j]);
      ASSERT_TRUE(b) << ascending[j];
      EXPECT_LT(compare_semver(*a, *b), 0) << ascending[i] << " < " << ascending[j];
      EXPECT_GT(compare_semver(*b, *a), 0) << ascending[j] << " > " << ascending[i];
    }
  }
}

TEST(SemVer, NewerThanRunningVersion) {
  struct Case {
    const char* candidate;
    bool newer;
  };
  const Case cases[] = {
      {"0.2.1", true},
      {"0.10.0", true},
      {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-rc.1", true},
      {"1.0.0", true},
      {"0.3.0+build.7", true},
      {"0.2.0", false},
      {"0.2.0+build.9", false},  // build metadata does not count
      {"0.2.0-rc.1", false},
      {"0.1.99", false},
      // Invalid versions never count as newer.
      {"1.0", false},
      {"v1.0.0", false},
      {"01.0.0", false},
      {"1.00.0", false},
      {"1.0.0-01", false},
      {"1.0.0-", false},
      {"1.0.0-alpha..1", false},
      {"1.0.0+", false},
      {"1.0.0+a..b", false},
      {"1.0.0-alpha_1", false},
      {"1.0.0 ", false},
      {" 1.0.0", false},
      {"1.0.0.0", false},
      {"", false},
      {"1..0", false},
      {"-1.0.0", false},
      {"1.0.0-rc.1+b+c", false},
      {"１.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.candidate, "0.2.0"), c.newer) << c.candidate;
  // If the running version cannot be parsed, no candidate counts as newer, however high it is.
  EXPECT_FALSE(is_newer_version("9.9.9", "not-a-version"));
}

TEST(SemVer, BuildMetadataMayHaveLeadingZeros) {
  EXPECT_TRUE(parse_semver("1.0.0+001.0-x"));
  EXPECT_FALSE(parse_semver("1.0.0-001"));
  // "0a" and "-" are alphanumeric identifiers, so leading characters are free there. Only the
  // purely numeric "001" is rejected.
  EXPECT_TRUE(parse_semver("1.0.0-0a.-.0"));
}

}  // namespace
}  // namespace velnor
