#include <gtest/gtest.h>

#include "workspace/normalize_code.h"

namespace velnor {
namespace {

TEST(NormalizeCode, Table) {
  using namespace std::string_literals;
  constexpr const char* fails = nullptr;
  struct Case {
    std::string typed;
    const char* code;
  };
  const Case cases[] = {
      {" ACME ", "acme"},
      {"acme", "acme"},
      {"acme-corp-2", "acme-corp-2"},
      {"\t\r\n Acme\v\f", "acme"},
      {"\u3000acme\u3000\u3000", "acme"},                   // ideographic spaces
      {"\u00A0\u2003acme\u2029\u0085", "acme"},             // no-break, em space, separators, NEL
      {"\u212Acme", "kcme"},                                // Kelvin sign lower-cases to "k"
      {std::string(32, 'a'), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"  " + std::string(32, 'Z') + "  ", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
      {std::string(33, 'a'), fails},
      {"acme_corp", fails},
      {"acme corp", fails},
      {"acme\u00A0corp", fails},
      {"ａｃｍｅ", fails},  // full-width letters stay full-width
      {"회사", fails},
      {"", fails},
      {" \u3000 ", fails},
      {"\u0130stanbul", fails},  // İ becomes "i" plus a combining dot
      {"\u0130", fails},
      {"\u1E9E", fails},         // capital sharp s
      {"acme\u200B", fails},     // zero-width space is not White_Space
      {"acme\xFF", fails},       // invalid UTF-8
      {"\xC3", fails},           // cut sequence
      {"\xED\xA0\x80" "acme", fails},  // UTF-8-encoded surrogate
      {"ac\0me"s, fails},
      {std::string(100000, ' ') + "acme" + std::string(100000, ' '), "acme"},
      {std::string(100000, 'A'), fails},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.size() > 40 ? c.typed.substr(0, 40) + "..." : c.typed);
    auto got = normalize_code(c.typed);
    if (c.code) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.code);
    } else {
      EXPECT_FALSE(got) << *got;
    }
  }
}

}  // namespace
}  // namespace velnor
