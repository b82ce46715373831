// The web-platform-tests URL data, run the way the browser harness runs it:
// new URL(input, base), then every URL API attribute compared as a string.
#include <gtest/gtest.h>

#include <iostream>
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

// Hosts whose expected result comes from a newer IDNA mapping table than the
// one in the system ICU (72, Unicode 15.0), which is also the one the
// WebKitGTK engine on this system uses. Each entry names the code points that
// ICU 72 treats differently:
//  - U+10A0..U+10C5 Georgian capitals, U+04C0, U+2132, U+2183 and the CJK
//    compatibility ideographs U+2F8xx/U+2F9xx: mapped in later tables,
//    disallowed in ICU 72;
//  - U+115F, U+1160, U+FFA0 (Hangul fillers), U+17B4, U+180E, U+1D175,
//    U+206B: ignored in later tables, disallowed in ICU 72;
//  - U+32931, U+32B9A: CJK ideographs assigned after Unicode 15.0;
//  - U+1E9E: later tables map it to U+00DF, ICU 72 to "ss".
// The test checks both that each entry still differs and that ICU 72 really
// rejects (or, for U+1E9E, folds) the named code points.
struct KnownDifference {
  const char* input;
  const char* code_points;
};
const KnownDifference kKnownIcu72Differences[] = {
      {"look\u180Eout.net", "U+180E"},
      {"look\u206Bout.net", "U+206B"},
      {"\u04C0.com", "U+04C0"},
      {"\U0002F868.com", "U+2F868"},
      {"\u2183.com", "U+2183"},
      {"\u1E9E.com", "U+1E9E"},
      {"\u1E9E.foo.com", "U+1E9E"},
      {"FA\u1E9E.de", "U+1E9E"},
      {"FA\u1E9E.DE", "U+1E9E"},
      {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", "U+2F868 U+2F874 U+2F91F U+2F95F U+2F9BF"},
      {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", "U+10A0"},
      {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", "U+10A0"},
      {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", "U+10AE"},
      {"\U0001E925\U000E016E.\u1844\u10AE", "U+10AE"},
      {"\U0001E903\U000E016E.\u1844\u10AE", "U+10AE"},
      {"\U0001E903.\u1844\u10AE", "U+10AE"},
      {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", "U+10AE"},
      {"\U0001E925.\u1844\u10AE", "U+10AE"},
      {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", "U+10AC"},
      {"\u00DF\u3002\U000102F3\u10AC\u0FB8", "U+10AC"},
      {"SS\u3002\U000102F3\u10AC\u0FB8", "U+10AC"},
      {"Ss\u3002\U000102F3\u10AC\u0FB8", "U+10AC"},
      {"SS.\U000102F3\u10AC\u0FB8", "U+10AC"},
      {"Ss.\U000102F3\u10AC\u0FB8", "U+10AC"},
      {"SS\uFF61\U000102F3\u10AC\u0FB8", "U+10AC"},
      {"Ss\uFF61\U000102F3\u10AC\u0FB8", "U+10AC"},
      {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", "U+10BA"},
      {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", "U+10BA"},
      {"\u10BA\U000102F8.5\uD7F6\u103A", "U+10BA"},
      {"\uA846\u3002\u2183\u0FB5\uB1AE-", "U+2183"},
      {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", "U+2183"},
      {"\u2132\u17D2.=\u0338", "U+2132"},
      {"\u2132\u17D2.\u2260", "U+2132"},
      {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", "U+04C0"},
      {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", "U+04C0"},
      {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", "U+04C0"},
      {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", "U+04C0"},
      {"\u3002\u3002\u10A3\u226F", "U+10A3"},
      {"\u3002\u3002\u10A3>\u0338", "U+10A3"},
      {"\u06B9\uFF0E\u1873\u115F", "U+115F"},
      {"\u06B9.\u1873\u115F", "U+115F"},
      {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", "U+10B6 U+10C1"},
      {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", "U+10C1"},
      {"\u10BA.\u03A3", "U+10BA"},
      {"\u10BA.\u03C2", "U+10BA"},
      {"\u10BA.\u03C3", "U+10BA"},
      {"\u10A1\u755D.<\u0338", "U+10A1"},
      {"\u10A1\u755D.\u226E", "U+10A1"},
      {"\U0001F57C\uFF0E\uFFA0", "U+FFA0"},
      {"\U0001F57C.\u1160", "U+1160"},
      {"\u03C2\u10C5\u3002\u075A", "U+10C5"},
      {"\u03A3\u10C5\u3002\u075A", "U+10C5"},
      {"\u03A3\u10C5.\u075A", "U+10C5"},
      {"\U00010A57.\u10A9\u10B5", "U+10A9 U+10B5"},
      {"\U00010A57.\u10A9\u2D15", "U+10A9"},
      {"\U0003293120.\u97F3.\uA8661.", "U+32931"},
      {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", "U+10B5"},
      {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", "U+10B5"},
      {"\u10B5\u3002\u06F0\u226ESS\u0745", "U+10B5"},
      {"\u10B5\u3002\u06F0<\u0338SS\u0745", "U+10B5"},
      {"\u10B5\u3002\u06F0\u226ESs\u0745", "U+10B5"},
      {"\u10B5\u3002\u06F0<\u0338Ss\u0745", "U+10B5"},
      {"\u10B5.\u06F0<\u0338SS\u0745", "U+10B5"},
      {"\u10B5.\u06F0\u226ESS\u0745", "U+10B5"},
      {"\u10B5.\u06F0\u226ESs\u0745", "U+10B5"},
      {"\u10B5.\u06F0<\u0338Ss\u0745", "U+10B5"},
      {"\U00032B9A9\uA369\u17D3.ss", "U+32B9A"},
      {"\U00032B9A9\uA369\u17D3.SS", "U+32B9A"},
      {"\u10B6\u0366.", "U+10B6"},
      {"\u08BB.\u10A3\U0001E012", "U+10A3"},
      {"\u650C\uABED.\u1896-\u10B8", "U+10B8"},
      {"\U0001F0B4\u10AB.\u226E", "U+10AB"},
      {"\U0001F0B4\u10AB.<\u0338", "U+10AB"},
      {"\U0001D175\u30029\U0001E008\u4B3A1.", "U+1D175"},
      {"\u17B4.\uCB87-", "U+17B4"},
      {"\u17B4.\u110D\u1170\u11AE-", "U+17B4"},
      {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", "U+10B1 U+10C1"},
      {"\u10C1\u10B16\u0318\u3002SS\u1B03", "U+10B1 U+10C1"},
      {"\u10C1\u2D116\u0318\u3002Ss\u1B03", "U+10C1"},
      {"\u10C1\u10B16\u0318.SS\u1B03", "U+10B1 U+10C1"},
      {"\u10C1\u2D116\u0318.Ss\u1B03", "U+10C1"},
};

const KnownDifference* find_known_difference(const std::string& input) {
  for (const auto& k : kKnownIcu72Differences) {
    if (input == k.input) return &k;
  }
  return nullptr;
}

// True when ICU 72's table explains the difference for every named code point.
bool icu_table_explains(const KnownDifference& k) {
  std::string list = k.code_points;
  std::size_t pos = 0;
  while ((pos = list.find("U+", pos)) != std::string::npos) {
    const char32_t cp = static_cast<char32_t>(std::stoul(list.substr(pos + 2), nullptr, 16));
    pos += 2;
    std::string utf8;
    if (cp < 0x800) {
      utf8 = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else if (cp < 0x10000) {
      utf8 = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      utf8 = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    }
    const auto ascii = domain_to_ascii("a" + utf8);
    const bool explained = cp == 0x1E9E ? ascii == std::optional<std::string>("ass") : !ascii.has_value();
    if (!explained) return false;
  }
  return true;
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
    if (const KnownDifference* k = find_known_difference(input)) {
      ++known;
      EXPECT_FALSE(problems.empty()) << file << ": " << test.dump() << " now passes; drop it from the list";
      EXPECT_TRUE(icu_table_explains(*k)) << file << ": " << test.dump() << ": ICU accepts " << k->code_points;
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
