// Arbitrary bytes in, well-formed addresses out: the parser must neither
// crash nor emit something it would itself read differently.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "url/url.h"

namespace velnor::url {
namespace {

bool all_printable_ascii(const std::string& s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return true;
}

// A parsed address survives a second parse unchanged; otherwise two parties
// that pass it along would end up disagreeing about it.
bool expect_stable(const std::string& input, const Url* base = nullptr) {
  auto u = Url::parse(input, base);
  if (!u) return false;
  EXPECT_TRUE(all_printable_ascii(u->href())) << input << " -> " << u->href();
  auto again = Url::parse(u->href());
  if (!again) {
    ADD_FAILURE() << input << " -> " << u->href() << " does not reparse";
    return true;
  }
  EXPECT_EQ(again->href(), u->href()) << input;
  EXPECT_EQ(again->origin(), u->origin()) << input;
  return true;
}

TEST(Robustness, InvalidUtf8ReadsAsReplacementCharacter) {
  struct Row {
    std::string input;
    std::optional<std::string> href;
  };
  const Row rows[] = {
      {"https://corp.example/\xFF", "https://corp.example/%EF%BF%BD"},
      {"https://corp.example/?\xC3", "https://corp.example/?%EF%BF%BD"},
      {"https://corp.example/#\xC3(", "https://corp.example/#%EF%BF%BD("},
      {"https://corp.example/\xC0\xAF", "https://corp.example/%EF%BF%BD%EF%BF%BD"},  // overlong '/'
      {"https://corp.example/\xED\xA0\x80",  // encoded surrogate
       "https://corp.example/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://corp.example/\xF0\x9F\x98", "https://corp.example/%EF%BF%BD"},  // truncated at the end
      {"https://corp.example/\xE2\x82", "https://corp.example/%EF%BF%BD"},
      {"https://corp.example/\xF4\x90\x80\x80",  // above U+10FFFF
       "https://corp.example/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://us\xFFr@corp.example/", "https://us%EF%BF%BDr@corp.example/"},
      {"foo://h\xFFst/", "foo://h%EF%BF%BDst/"},
      {"https://corp\xFF.example/", std::nullopt},   // U+FFFD is no domain code point
      {"https://corp%FF.example/", std::nullopt},    // nor after percent-decoding
      {"x:\xFF", "x:%EF%BF%BD"},
      {std::string("https://corp.example/\0x", 23), "https://corp.example/%00x"},
  };
  for (const auto& r : rows) {
    auto u = Url::parse(r.input);
    EXPECT_EQ(u ? std::optional<std::string>(u->href()) : std::nullopt, r.href) << r.input;
  }
}

TEST(Robustness, LongAndDeepInputs) {
  std::string many_segments = "https://corp.example";
  for (int i = 0; i < 100000; ++i) many_segments += "/a";
  auto deep = Url::parse(many_segments);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->path().size(), 200000u);

  std::string climbing = "https://corp.example/a";
  for (int i = 0; i < 100000; ++i) climbing += "/..";
  auto top = Url::parse(climbing);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->href(), "https://corp.example/");

  EXPECT_FALSE(Url::parse("https://" + std::string(100000, '[') + "/"));
  EXPECT_FALSE(Url::parse("https://[" + std::string(100000, ':') + "]/"));
  EXPECT_FALSE(Url::parse("https://1." + std::string(100000, '9') + "/"));
  EXPECT_TRUE(Url::parse("https://" + std::string(100000, 'a') + "/"));  // no DNS length limit
  EXPECT_FALSE(Url::parse("https://corp.example:" + std::string(100000, '9') + "/"));
  EXPECT_TRUE(Url::parse("https://corp.example:" + std::string(100000, '0') + "/"));
  std::string users = "https://";
  for (int i = 0; i < 10000; ++i) users += "u:p@";
  EXPECT_TRUE(Url::parse(users + "corp.example/"));
}

// Random inputs assembled from the pieces that steer the parser, plus raw
// bytes. Deterministic: a fixed seed and a fixed number of rounds.
TEST(Robustness, RandomInputsStayStable) {
  const std::vector<std::string> pieces = {
      "http:", "https:", "file:", "ws:", "foo:", "blob:", "data:", "//", "/", "\\", "?", "#", "@", ":", ".",
      "..", "%2e", "%2E%2e", "[", "]", "::", "1.2.3.4", "0x7f", "09", "C:", "c|", "localhost", "corp.example",
      "xn--", "xn--zca", "\xC3\x9F", "\xE2\x80\x8D", "\xEF\xBD\x83", " ", "\t", "\n", "\x01", "\x7F", "%", "%41",
      "%ZZ", "a", "Z", "-", "+", "8080", "65536", "\xFF", "\xC3", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "'",
      "\"", "<", ">", "^", "`", "{", "|", "}", "=", "&", "!", "\xD9\x8A", "\xE2\x80\xAE",
  };
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> len(0, 12), byte(0, 255), coin(0, 9);
  auto base_any = Url::parse("https://corp.example/a/b?q#f");
  auto base_file = Url::parse("file:///C:/dir/file");
  auto base_opaque = Url::parse("foo:opaque");
  const Url* bases[] = {nullptr, &*base_any, &*base_file, &*base_opaque};
  int parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    for (int n = len(rng); n > 0; --n) {
      if (coin(rng) == 0) {
        input.push_back(static_cast<char>(byte(rng)));
      } else {
        input += pieces[pick(rng)];
      }
    }
    for (const Url* base : bases) parsed += expect_stable(input, base) ? 1 : 0;
    if (HasFailure()) {
      ADD_FAILURE() << "stopping after round " << round;
      return;
    }
  }
  EXPECT_GT(parsed, 20000);  // the generator must reach the parser's success paths
}

}  // namespace
}  // namespace velnor::url
