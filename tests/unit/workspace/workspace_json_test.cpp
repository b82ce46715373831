/*
 * Tests the workspace record reader and writer. read_workspace_json yields either a record or a
 * failure kind, which tells text that is not JSON apart from JSON that is not a valid record.
 * parse_workspace_json must give the same optional record. workspace_to_json must write a fixed
 * text that reads back to an equal record, and invalid UTF-8 in a record must be written replaced
 * rather than thrown.
 */
#include <gtest/gtest.h>

#include <string>

#include "workspace/workspace_json.h"

namespace velnor {
namespace {

using namespace std::string_literals;

// Only kRecord rows compare the record; the other two check only that no record came back and
// which failure kind was reported.
enum class Outcome { kRecord, kNotJson, kNotWorkspace };

const Workspace kAcme{"acme", "에이크미 주식회사", "https://corp.example/", "/chat-window",
                      "https://corp.example/icon.png"};
// This is the record the reader yields when iconUrl is missing or null.
const Workspace kAcmeNoIcon{"acme", "에이크미 주식회사", "https://corp.example/", "/chat-window",
                            std::nullopt};

// The four required keys of the record above, without braces.
#define FIELDS4                                                                     \
  R"("code":"acme","name":"에이크미 주식회사","baseUrl":"https://corp.example/",)" \
  R"("chatPath":"/chat-window")"

// Unknown keys are skipped even when nested, differently cased or repeated. The four required keys
// match case-sensitively, must each appear once and must be strings. iconUrl may be a string or
// null but may not repeat, and the top level must be an object.
TEST(WorkspaceJson, Reader) {
  struct Case {
    const char* what;
    std::string text;
    Outcome outcome;
    // The record is read only for kRecord rows.
    std::optional<Workspace> record = std::nullopt;
  };
  // Invalid text is reported as kNotJson even when the record would also fail. The "lone high
  // surrogate" row repeats code, and the invalid UTF-8 row lacks keys, yet both expect kNotJson.
  const Case cases[] = {
      {"all five keys", "{" FIELDS4 R"(,"iconUrl":"https://corp.example/icon.png"})",
       Outcome::kRecord, kAcme},
      {"iconUrl absent", "{" FIELDS4 "}", Outcome::kRecord, kAcmeNoIcon},
      {"iconUrl null", "{" FIELDS4 R"(,"iconUrl":null})", Outcome::kRecord, kAcmeNoIcon},
      {"other keys skipped whatever they hold",
       R"({"x":{"code":1,"a":[1,{"name":null}]},)" FIELDS4
       R"(,"Code":5,"extra":[],"extra":true,"n":-1.5e300})",
       Outcome::kRecord, kAcmeNoIcon},
      {"keys in any order",
       R"({"chatPath":"/chat-window","iconUrl":null,"baseUrl":"https://corp.example/",)"
       R"("name":"에이크미 주식회사","code":"acme"})",
       Outcome::kRecord, kAcmeNoIcon},
      {"whitespace around", " \t\r\n{" FIELDS4 "}  \n\r\n\t ", Outcome::kRecord, kAcmeNoIcon},
      {"escapes decoded",
       R"({"code":"a\"b\\c\/d","name":"\uD55C\uae00 \ud83d\ude00\t\u0000",)"
       R"("baseUrl":"https://corp.example/","chatPath":"/chat-window"})",
       Outcome::kRecord,
       Workspace{"a\"b\\c/d", "한글 \xF0\x9F\x98\x80\t\0"s, "https://corp.example/", "/chat-window",
                 std::nullopt}},

      {"name a number", R"({"code":"acme","name":5,"baseUrl":"https://corp.example/",)"
                        R"("chatPath":"/chat-window"})",
       Outcome::kNotWorkspace},
      {"chatPath missing", R"({"code":"acme","name":"n","baseUrl":"https://corp.example/"})",
       Outcome::kNotWorkspace},
      {"key differs in case", R"({"code":"acme","name":"n","baseUrl":"https://corp.example/",)"
                              R"("ChatPath":"/chat-window"})",
       Outcome::kNotWorkspace},
      {"code twice", "{" FIELDS4 R"(,"code":"acme"})", Outcome::kNotWorkspace},
      {"iconUrl null twice", "{" FIELDS4 R"(,"iconUrl":null,"iconUrl":null})",
       Outcome::kNotWorkspace},
      {"required key null", R"({"code":null,"name":"n","baseUrl":"https://corp.example/",)"
                            R"("chatPath":"/chat-window"})",
       Outcome::kNotWorkspace},
      {"iconUrl a number", "{" FIELDS4 R"(,"iconUrl":1})", Outcome::kNotWorkspace},
      {"iconUrl an object", "{" FIELDS4 R"(,"iconUrl":{}})", Outcome::kNotWorkspace},
      {"name an array", R"({"code":"acme","name":["n"],"baseUrl":"https://corp.example/",)"
                        R"("chatPath":"/chat-window"})",
       Outcome::kNotWorkspace},
      {"empty object", "{}", Outcome::kNotWorkspace},
      {"array of a record", "[{" FIELDS4 "}]", Outcome::kNotWorkspace},
      {"a string", R"("acme")", Outcome::kNotWorkspace},

      {"trailing text", "{" FIELDS4 "} x", Outcome::kNotJson},
      {"second object", "{" FIELDS4 "}{}", Outcome::kNotJson},
      {"NUL then text", "{" FIELDS4 "}\0garbage"s, Outcome::kNotJson},
      {"byte-order mark", "\xEF\xBB\xBF{" FIELDS4 "}", Outcome::kNotJson},
      {"comment", "{" FIELDS4 "} // note", Outcome::kNotJson},
      {"cut short", "{" FIELDS4, Outcome::kNotJson},
      {"empty text", "", Outcome::kNotJson},
      {"lone high surrogate", R"({"code":"\ud800",)" FIELDS4 "}", Outcome::kNotJson},
      {"lone low surrogate", R"({"x":"\udc00"})", Outcome::kNotJson},
      {"high surrogate then letter", R"({"x":"\ud800\u0041"})", Outcome::kNotJson},
      {"invalid UTF-8 in a value", "{\"name\":\"\xC3\x28\"}", Outcome::kNotJson},
      {"overlong slash", "{\"x\":\"\xC0\xAF\"}", Outcome::kNotJson},
      {"surrogate as UTF-8", "{\"x\":\"\xED\xA0\x80\"}", Outcome::kNotJson},
      {"Latin-1 text", "{\"name\":\"caf\xE9\"}", Outcome::kNotJson},
      {"raw control character", "{\"name\":\"a\nb\"}", Outcome::kNotJson},
  };
  // For kRecord rows only the record is compared; the failure field is not checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WorkspaceRead r = read_workspace_json(c.text);
    switch (c.outcome) {
      case Outcome::kRecord:
        EXPECT_EQ(r.workspace, c.record);
        break;
      case Outcome::kNotJson:
        EXPECT_FALSE(r.workspace);
        EXPECT_EQ(r.failure, WorkspaceReadFailure::kNotJson);
        break;
      case Outcome::kNotWorkspace:
        EXPECT_FALSE(r.workspace);
        EXPECT_EQ(r.failure, WorkspaceReadFailure::kNotWorkspace);
        break;
    }
    // This runs for every row, including failures, where both must be empty.
    EXPECT_EQ(parse_workspace_json(c.text), r.workspace);
  }
}

// Skipping a value nested a million levels deep must not exhaust the stack. A nest left unclosed
// must end as kNotJson rather than crash.
TEST(WorkspaceJson, DeepNestingInSkippedKeysCannotExhaustTheStack) {
  constexpr std::size_t kDepth = 1'000'000;
  const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::string objects;
  // Each level opens {"a": and the innermost value is 0, so the text is valid JSON.
  for (std::size_t i = 0; i < kDepth; ++i) objects += R"({"a":)";
  objects += "0" + std::string(kDepth, '}');

  // The deep value sits before the required keys here and after them on the next line, so skipping
  // must resume correctly in both positions.
  EXPECT_EQ(parse_workspace_json(R"({"junk":)" + arrays + "," FIELDS4 "}"), kAcmeNoIcon);
  EXPECT_EQ(parse_workspace_json("{" FIELDS4 R"(,"junk":)" + objects + "}"), kAcmeNoIcon);
  // A million '[' followed by '}' never closes the arrays.
  const WorkspaceRead unclosed = read_workspace_json("{" FIELDS4 R"(,"junk":)" +
                                                     std::string(kDepth, '[') + "}");
  EXPECT_FALSE(unclosed.workspace);
  EXPECT_EQ(unclosed.failure, WorkspaceReadFailure::kNotJson);
}

TEST(WorkspaceJson, WriterIsExactAndRoundTrips) {
  struct Case {
    Workspace ws;
    const char* text;
  };
  const Case cases[] = {
      {kAcme,
       R"({"code":"acme","name":"에이크미 주식회사","baseUrl":"https://corp.example/",)"
       R"("chatPath":"/chat-window","iconUrl":"https://corp.example/icon.png"})"},
      {kAcmeNoIcon,
       R"({"code":"acme","name":"에이크미 주식회사","baseUrl":"https://corp.example/",)"
       R"("chatPath":"/chat-window","iconUrl":null})"},
      {Workspace{"q\"b\\s", "tab\tnl\n\x01 \xE2\x80\xA8 😀", "https://corp.example/a/b",
                 "/chat-window/x?y=1", ""},
       R"({"code":"q\"b\\s","name":"tab\tnl\n\u0001 )"
       "\xE2\x80\xA8"
       R"( 😀","baseUrl":"https://corp.example/a/b","chatPath":"/chat-window/x?y=1","iconUrl":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string out = workspace_to_json(c.ws);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(parse_workspace_json(out), c.ws);
  }
}

// The lone byte 0xE9 is not valid UTF-8; it must come back as U+FFFD instead of making the writer
// throw.
TEST(WorkspaceJson, BrokenTextInARecordIsWrittenReplacedNotThrown) {
  Workspace ws = kAcmeNoIcon;
  ws.name = "caf\xE9";
  std::string out;
  ASSERT_NO_THROW(out = workspace_to_json(ws));
  auto back = parse_workspace_json(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "caf\uFFFD");
}

// The unknown "legacy" key is not kept, and a missing iconUrl is written as null.
TEST(WorkspaceJson, ReSaveDropsOtherKeysAndWritesNullIcon) {
  auto ws = parse_workspace_json(
      R"({"code":"acme","legacy":{"theme":"dark"},"name":"에이크미 주식회사",)"
      R"("baseUrl":"https://corp.example/","chatPath":"/chat-window"})");
  ASSERT_TRUE(ws);
  EXPECT_EQ(workspace_to_json(*ws),
            R"({"code":"acme","name":"에이크미 주식회사","baseUrl":"https://corp.example/",)"
            R"("chatPath":"/chat-window","iconUrl":null})");
}

// Equality distinguishes an absent icon from an empty one, and a name with a trailing space from
// one without, so nothing is trimmed before comparing.
TEST(WorkspaceJson, EqualityTellsAbsentIconFromAnyString) {
  Workspace empty_icon = kAcmeNoIcon;
  empty_icon.iconUrl = "";
  EXPECT_NE(kAcmeNoIcon, empty_icon);
  EXPECT_NE(kAcmeNoIcon, kAcme);
  Workspace other_name = kAcme;
  other_name.name = "에이크미 주식회사 ";
  EXPECT_NE(kAcme, other_name);
}

}  // namespace
}  // namespace velnor
