/*
 * Checks updater::read_manifest as a table of cases, each read for target "linux-x86_64" with
 * running version "0.2.0". A result is Available only when the version is newer, an entry exists
 * for the target, its address is https and its signature is a string. Equal or lower versions give
 * NoUpdate, and so does a version string that cannot be parsed. A missing or non-string version
 * gives Failed, as do structural faults such as duplicate keys at any depth, wrong value types,
 * bad JSON, trailing text and invalid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "services/updater.h"

namespace velnor {
namespace {

using Kind = updater::CheckResult::Kind;

// An unparsable version ("v1.0.0") is NoUpdate, but a missing one is Failed. A readable manifest
// with an odd version is therefore not treated as a server fault.
TEST(ReleaseManifest, DecidesAgainstTheRunningVersion) {
  // Shared platform entry. Its url is what most Available rows expect back.
  const std::string entry = R"({"url":"https://dl.test/app-0.3.0.run","signature":"U0lH"})";
  struct Case {
    const char* name;
    std::string body;
    Kind kind;
    // Left empty for rows that are not Available, since the url is only compared when the result
    // is Available.
    const char* url = "";
  };
  const Case cases[] = {
      {"newer with our platform",
       R"({"version":"0.3.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{"windows-x86_64":{"url":"https://dl.test/x.exe","signature":"QQ=="},"linux-x86_64":)" +
           entry + "}}",
       Kind::Available, "https://dl.test/app-0.3.0.run"},
      {"single-target form", R"({"version":"1.0.0-rc.1","url":"https://dl.test/a","signature":"U0lH"})",
       Kind::Available, "https://dl.test/a"},
      {"name instead of version", R"({"name":"0.2.1","platforms":{"linux-x86_64":)" + entry + "}}",
       Kind::Available, "https://dl.test/app-0.3.0.run"},
      {"unknown keys ignored", R"({"version":"0.3.0","extra":[1,{"a":null}],"platforms":{"linux-x86_64":)" + entry + "}}",
       Kind::Available, "https://dl.test/app-0.3.0.run"},
      {"address normalized", R"({"version":"0.3.0","url":"HTTPS://DL.test:443/a/../b","signature":"U0lH"})",
       Kind::Available, "https://dl.test/b"},
      {"equal version", R"({"version":"0.2.0","platforms":{"linux-x86_64":)" + entry + "}}", Kind::NoUpdate},
      {"lower version", R"({"version":"0.1.9","platforms":{}})", Kind::NoUpdate},
      {"unreadable version", R"({"version":"v1.0.0","platforms":{"linux-x86_64":)" + entry + "}}", Kind::NoUpdate},
      {"newer without our platform",
       R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"https://dl.test/x.exe","signature":"QQ=="}}})",
       Kind::Failed},
      {"platforms wins over the single-target pair",
       R"({"version":"0.3.0","url":"https://dl.test/a","signature":"U0lH","platforms":{}})", Kind::Failed},
      {"no version", R"({"platforms":{"linux-x86_64":)" + entry + "}}", Kind::Failed},
      {"version not a string", R"({"version":3,"name":"0.3.0"})", Kind::Failed},
      {"duplicate version key", R"({"version":"0.1.0","version":"0.3.0","url":"https://dl.test/a","signature":"U0lH"})",
       Kind::Failed},
      {"duplicate key inside the entry",
       R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://dl.test/a","url":"https://evil.test/b","signature":"U0lH"}}})",
       Kind::Failed},
      {"platforms not an object", R"({"version":"0.3.0","platforms":[]})", Kind::Failed},
      {"entry not an object", R"({"version":"0.3.0","platforms":{"linux-x86_64":"https://dl.test/a"}})", Kind::Failed},
      {"no signature", R"({"version":"0.3.0","url":"https://dl.test/a"})", Kind::Failed},
      {"signature not a string", R"({"version":"0.3.0","url":"https://dl.test/a","signature":null})", Kind::Failed},
      {"plain http installer", R"({"version":"0.3.0","url":"http://dl.test/a","signature":"U0lH"})", Kind::Failed},
      {"local file installer", R"({"version":"0.3.0","url":"file:///bin/sh","signature":"U0lH"})", Kind::Failed},
      {"unparsable address", R"({"version":"0.3.0","url":"https://[::1","signature":"U0lH"})", Kind::Failed},
      {"array root", R"([{"version":"0.3.0"}])", Kind::Failed},
      {"not JSON", "<html>502</html>", Kind::Failed},
      {"empty", "", Kind::Failed},
      {"trailing garbage", R"({"version":"0.3.0","url":"https://dl.test/a","signature":"U0lH"} x)", Kind::Failed},
      {"invalid UTF-8", "{\"version\":\"0.3.0\",\"notes\":\"\xff\",\"url\":\"https://dl.test/a\",\"signature\":\"U0lH\"}",
       Kind::Failed},
      {"deep nesting", R"({"version":"0.1.0","x":)" + std::string(5000, '[') + std::string(5000, ']') + "}",
       Kind::NoUpdate},
  };
  for (const auto& c : cases) {
    auto r = updater::read_manifest(c.body, "linux-x86_64", "0.2.0");
    // r.error is printed so that a wrong Failed result shows the reader's own reason.
    EXPECT_EQ(r.kind, c.kind) << c.name << ": " << r.error;
    if (c.kind == Kind::Available) {
      EXPECT_EQ(r.release.url, c.url) << c.name;
      // Every Available row carries the same signature text, so one constant covers all of them.
      EXPECT_EQ(r.release.signature, "U0lH") << c.name;
    }
  }
}

}  // namespace
}  // namespace velnor
