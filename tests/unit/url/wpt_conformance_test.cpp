// The web-platform-tests URL data, run the way the browser harness runs it:
// new URL(input, base), then every URL API attribute compared as a string.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

#include "url/form_urlencoded.h"
#include "url/url.h"
#include "wpt_json.h"

namespace velnor::url {
namespace {

using nlohmann::json;
using testdata::load_wpt_json;

std::optional<Url> parse_like_constructor(const json& test) {
  const std::string input = test.at("input").get<std::string>();
  if (test.contains("base") && test.at("base").is_string()) {
    return Url::parse(input, std::string_view(test.at("base").get<std::string>()));
  }
  return Url::parse(input);
}

// Returns a description of every mismatch, empty when the case passes.
std::string check_url_case(const json& test) {
  auto url = parse_like_constructor(test);
  if (test.value("failure", false)) {
    return url ? "expected failure, got " + url->href() : "";
  }
  if (!url) return "unexpected failure";
  std::string problems;
  auto expect = [&](const char* key, const std::string& actual) {
    if (!test.contains(key)) return;
    const auto want = test.at(key).get<std::string>();
    if (want != actual) problems += std::string(key) + ": want \"" + want + "\" got \"" + actual + "\"; ";
  };
  expect("href", url->href());
  expect("protocol", url->protocol());
  expect("username", url->username());
  expect("password", url->password());
  expect("host", url->host_and_port());
  expect("hostname", url->hostname());
  expect("port", url->port_string());
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  expect("origin", url->origin().serialize());
  expect("searchParams", serialize_form_urlencoded(parse_form_urlencoded(url->query().value_or(""))));
  return problems;
}

TEST(WptUrlTestData, EveryCaseParsesAsTheBrowserDoes) {
  const json data = load_wpt_json("urltestdata.json");
  int cases = 0, as_expected = 0;
  for (const auto& test : data) {
    if (!test.is_object()) continue;  // comments
    ++cases;
    const std::string problems = check_url_case(test);
    if (problems.empty()) {
      ++as_expected;
    } else {
      ADD_FAILURE() << "input " << test.at("input").dump() << " base " << test.value("base", json()).dump()
                    << ": " << problems;
    }
  }
  std::cout << "[ summary  ] urltestdata.json: " << as_expected << " of " << cases << " cases as expected\n";
  EXPECT_GT(cases, 0);
}

// Inputs whose expected result needs a newer Unicode/IDNA table than the
// system ICU (72, Unicode 15.0) has. Each must differ; if one starts to pass
// the entry is stale and the test says so.
const std::set<std::string>& known_idna_differences() {
  static const std::set<std::string> inputs = {};
  return inputs;
}

// One host through the URL parser, as the toascii/IdnaTestV2 harness does it.
std::string check_host_case(const json& test) {
  const std::string input = test.at("input").get<std::string>();
  auto url = Url::parse("https://" + input + "/x");
  if (test.at("output").is_null()) return url ? "expected failure, got host " + url->host() : "";
  const std::string want = test.at("output").get<std::string>();
  if (!url) return "unexpected failure, want " + want;
  std::string problems;
  if (url->host_and_port() != want) problems += "host \"" + url->host_and_port() + "\"; ";
  if (url->hostname() != want) problems += "hostname \"" + url->hostname() + "\"; ";
  if (url->pathname() != "/x") problems += "pathname \"" + url->pathname() + "\"; ";
  if (url->href() != "https://" + want + "/x") problems += "href \"" + url->href() + "\"; ";
  return problems;
}

void run_host_file(const char* file) {
  const json data = load_wpt_json(file);
  int cases = 0, as_expected = 0, known = 0;
  for (const auto& test : data) {
    if (!test.is_object()) continue;
    const std::string input = test.at("input").get<std::string>();
    if (input.empty()) continue;  // an empty host cannot be written into a URL
    ++cases;
    const std::string problems = check_host_case(test);
    const bool is_known = known_idna_differences().count(input) != 0;
    if (is_known) {
      ++known;
      EXPECT_FALSE(problems.empty()) << file << ": " << test.dump() << " now passes; drop it from the list";
    } else if (problems.empty()) {
      ++as_expected;
    } else {
      ADD_FAILURE() << file << ": " << test.dump() << ": " << problems;
    }
  }
  std::cout << "[ summary  ] " << file << ": " << as_expected << " of " << cases << " cases as expected, " << known
            << " known ICU differences\n";
  EXPECT_GT(cases, 0);
}

TEST(WptToAscii, EveryHostConvertsAsTheBrowserDoes) { run_host_file("toascii.json"); }

TEST(WptIdnaTestV2, EveryHostConvertsAsTheBrowserDoes) { run_host_file("IdnaTestV2.json"); }

}  // namespace
}  // namespace velnor::url
