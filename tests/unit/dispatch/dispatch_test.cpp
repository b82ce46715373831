/*
 * Tests dispatch_command against its command table. It checks which argument bodies each command
 * accepts, that a refused call names both the bad key and the command and runs nothing, and that
 * accepted values reach the command bodies with their text limits. Unknown names must go
 * unhandled, and open_workspace must reply only after its queued task runs. The last test covers
 * truncate_chars, which counts code points.
 */
#include "bridge/dispatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/fakes.h"

namespace velnor {
namespace {

using testing::TestApp;

// Records the handled flag that dispatch returns, how often the reply callback fired, and the last
// reply it gave.
struct Outcome {
  bool handled = false;
  int replies = 0;
  CommandReply reply;
};

Outcome call(TestApp& app, std::string_view name, std::string_view body) {
  Outcome out;
  // Each reply raises the count and replaces the stored reply, so a second reply would show up as
  // replies == 2.
  out.handled = dispatch_command(app.ctx, name, body, [&out](CommandReply r) {
    ++out.replies;
    out.reply = std::move(r);
  });
  return out;
}

struct ArgCase {
  const char* command;
  const char* body;
  // nullptr: accepted; otherwise the key the error must name.
  const char* failing_key;
};

// Counts must be JSON integers within uint32, so 1.0, 1e3, strings, null and arrays are all
// refused. Keys match case-sensitively and extra keys are ignored. channelId takes exactly the
// int64 range. desktop_flash ignores its body, even when the body is not JSON.
TEST(DispatchArguments, FollowTheCommandTable) {
  const ArgCase cases[] = {
      {"desktop_set_badge", R"({"count":0})", nullptr},
      {"desktop_set_badge", R"({"count":4294967295})", nullptr},
      {"desktop_set_badge", R"({"count":7,"extra":"ignored"})", nullptr},
      {"desktop_set_badge", R"({"count":-1})", "count"},
      {"desktop_set_badge", R"({"count":4294967296})", "count"},
      {"desktop_set_badge", R"({"count":2.5})", "count"},
      {"desktop_set_badge", R"({"count":1.0})", "count"},
      {"desktop_set_badge", R"({"count":1e3})", "count"},
      {"desktop_set_badge", R"({"count":"3"})", "count"},
      {"desktop_set_badge", R"({"count":null})", "count"},
      {"desktop_set_badge", R"({"count":[1]})", "count"},
      {"desktop_set_badge", R"({})", "count"},
      {"desktop_set_badge", R"({"Count":1})", "count"},
      {"desktop_set_badge", R"([1])", "count"},
      {"desktop_set_badge", "\x01\x02raw", "count"},
      {"desktop_set_badge", R"({"count":1)", "count"},
      {"desktop_notify", R"({"title":"t","body":"b","channelId":-5})", nullptr},
      {"desktop_notify", R"({"title":"t","body":"b","channelId":9223372036854775807})", nullptr},
      {"desktop_notify", R"({"title":"t","body":"b","channelId":-9223372036854775808})", nullptr},
      {"desktop_notify", R"({"title":"t","body":"b","channelId":9223372036854775808})", "channelId"},
      {"desktop_notify", R"({"title":"t","body":"b","channelId":-9223372036854775809})", "channelId"},
      {"desktop_notify", R"({"title":"t","body":"b","channelId":1.5})", "channelId"},
      {"desktop_notify", R"({"title":"t","body":"b","channelId":"42"})", "channelId"},
      {"desktop_notify", R"({"title":"t","body":"b"})", "channelId"},
      {"desktop_notify", R"({"channelId":1})", "title"},
      {"desktop_notify", R"({"title":"t","channelId":1})", "body"},
      {"desktop_notify", R"({"title":1,"body":"b","channelId":1})", "title"},
      {"desktop_flash", R"(not json at all)", nullptr},
      {"desktop_flash", R"({})", nullptr},
      {"open_workspace", R"({"code":5})", "code"},
      {"open_workspace", R"({})", "code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    TestApp app;
    app.make_window();
    // Unread is preset to 9, so a refused desktop_set_badge shows up as an unchanged value.
    app.state.unread.set(9);
    Outcome out = call(app, c.command, c.body);
    EXPECT_TRUE(out.handled);
    ASSERT_EQ(out.replies, 1);
    if (!c.failing_key) {
      EXPECT_TRUE(out.reply.ok) << out.reply.error;
      // Accepted commands reply with the JSON text null.
      EXPECT_EQ(out.reply.json, "null");
      continue;
    }
    EXPECT_FALSE(out.reply.ok);
    // The error must quote the key, for example "count" in double quotes.
    EXPECT_NE(out.reply.error.find('"' + std::string(c.failing_key) + '"'), std::string::npos)
        << out.reply.error;
    EXPECT_NE(out.reply.error.find(c.command), std::string::npos) << out.reply.error;
    // A refused call never reaches its body.
    EXPECT_EQ(app.state.unread.get(), 9u);
    EXPECT_TRUE(app.notifier.shown.empty());
    // An empty runtime queue shows that no deferred task was posted either.
    EXPECT_EQ(app.runtime.pending(), 0u);
  }
}

TEST(DispatchArguments, AcceptedValuesReachTheBodies) {
  TestApp app;
  app.make_window();
  ASSERT_TRUE(call(app, "desktop_set_badge", R"({"count":4294967295})").reply.ok);
  EXPECT_EQ(app.state.unread.get(), 4294967295u);

  // The title is 100 bytes; the notifier must receive only the first 80.
  const std::string title(100, 'a');
  std::string body;
  // 201 four-byte code points; the body is cut to 200 of them, which is 800 bytes.
  for (int i = 0; i < 201; ++i) body += "\xF0\x9F\x98\x80";  // one emoji, one code point
  std::string hangul;
  for (int i = 0; i < 80; ++i) hangul += "\xEA\xB0\x80";  // 가
  // channelId is in range here, so the call is accepted and only the lengths are tested.
  ASSERT_TRUE(call(app, "desktop_notify",
                   R"({"title":")" + title + R"(","body":")" + body + R"(","channelId":12})")
                  .reply.ok);
  // This title is 80 three-byte code points (240 bytes), and it is kept whole. So the limit counts
  // code points, not bytes.
  ASSERT_TRUE(call(app, "desktop_notify",
                   R"({"title":")" + hangul + R"(","body":"x","channelId":1})")
                  .reply.ok);
  ASSERT_EQ(app.notifier.shown.size(), 2u);
  EXPECT_EQ(app.notifier.shown[0].title, std::string(80, 'a'));
  EXPECT_EQ(app.notifier.shown[0].body, body.substr(0, 200 * 4));
  EXPECT_EQ(app.notifier.shown[1].title, hangul);
}

TEST(Dispatch, NamesOutsideTheTableAreNotHandled) {
  // Matching is exact: case, hyphens and a trailing space all miss, and so does an empty name.
  for (const char* name : {"Desktop_flash", "desktop-flash", "DESKTOP_FLASH", "desktop_flash ",
                           "app_version", ""}) {
    SCOPED_TRACE(name);
    TestApp app;
    app.make_window();
    Outcome out = call(app, name, "{}");
    EXPECT_FALSE(out.handled);
    // An unhandled name gets no reply, and the window sees no calls.
    EXPECT_EQ(out.replies, 0);
    EXPECT_TRUE(app.shell.window->calls.empty());
  }
}

TEST(Dispatch, OpenWorkspaceRepliesWhenItsTaskEnds) {
  TestApp app;
  app.make_window();
  Outcome out = call(app, "open_workspace", R"({"code":"acme"})");
  EXPECT_TRUE(out.handled);
  // The reply waits for the task queued on the runtime; run_until_idle runs that task.
  EXPECT_EQ(out.replies, 0) << "the reply must not come before the task ran";
  app.runtime.run_until_idle();
  EXPECT_EQ(out.replies, 1);
}

// Each multi-byte sequence counts as one character. Keeping 2 of three three-byte code points
// leaves 6 bytes, and a four-byte emoji counts as one.
TEST(TruncateChars, CountsCodePoints) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string want;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"\xEA\xB0\x80\xEA\xB0\x81\xEA\xB0\x82", 2, "\xEA\xB0\x80\xEA\xB0\x81"},
      {"a\xF0\x9F\x98\x80" "b", 2, "a\xF0\x9F\x98\x80"},
      // e + combining acute: may end inside the sequence, never inside a code point.
      {"e\xCC\x81x", 1, "e"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.text, c.n), c.want) << c.text;
}

}  // namespace
}  // namespace velnor
