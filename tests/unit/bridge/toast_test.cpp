/*
 * Tests the toast helpers. One test covers the script that opens a channel in the page. Another
 * covers the toast document, which picks its template by the major version and escapes its text.
 * The last two follow what activating a shown notification does to the main window double.
 */
#include "bridge/toast.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/fakes.h"

namespace velnor {
namespace {

// The cases include both int64 extremes, which must appear in full as decimal digits, not in
// exponent form.
TEST(OpenChannelScript, WritesTheChannelAsAPlainInteger) {
  struct Case {
    std::int64_t channel;
    std::string number;
  } cases[] = {
      {42, "42"},
      {0, "0"},
      {-1, "-1"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(open_channel_script(c.channel),
              "window.dispatchEvent(new CustomEvent(\"velnor-desktop:open-channel\", { detail: { channelId: " +
                  c.number + " } }))");
}

// Per these cases, majors 10 and 7 use ToastGeneric and 6 uses ToastText04. The characters <, >
// and & are escaped while quotes stay as they are, and text that is already escaped gets escaped
// again.
TEST(ToastDocument, TemplateByVersionAndTextNeverMarkup) {
  struct Case {
    std::string title, body;
    unsigned major;
    std::string want;
  } cases[] = {
      {"새 메시지", "안녕하세요", 10,
       "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
       "<text id=\"1\">새 메시지</text><text id=\"2\">안녕하세요</text></binding></visual>"
       "<audio silent=\"true\"/></toast>"},
      {"<b>&", "", 7,
       "<toast duration=\"short\"><visual><binding template=\"ToastGeneric\">"
       "<text id=\"1\">&lt;b&gt;&amp;</text><text id=\"2\"></text></binding></visual>"
       "<audio silent=\"true\"/></toast>"},
      {"a\"b'", "&amp;", 6,
       "<toast duration=\"short\"><visual><binding template=\"ToastText04\">"
       "<text id=\"1\">a\"b'</text><text id=\"2\">&amp;amp;</text></binding></visual>"
       "<audio silent=\"true\"/></toast>"},
  };
  for (const auto& c : cases) EXPECT_EQ(toast_document(c.title, c.body, c.major), c.want);
}

TEST(Toast, ActivationShowsTheWindowThenOpensTheChannel) {
  struct Case {
    std::optional<std::int64_t> channel;
    std::vector<std::string> scripts;
  } cases[] = {
      {7, {open_channel_script(7)}},
      {-1, {open_channel_script(-1)}},
      {std::nullopt, {}},
  };
  for (const auto& c : cases) {
    testing::TestApp app;
    auto& window = app.make_window();
    // The unread count is set so that activation can be seen to reapply the overlay with that
    // count.
    app.state.unread.set(2);
    show_toast(app.ctx, "제목", "", c.channel);
    ASSERT_EQ(app.notifier.shown.size(), 1u);
    EXPECT_EQ(app.notifier.shown[0].title, "제목");
    EXPECT_EQ(app.notifier.shown[0].body, "");
    EXPECT_TRUE(window.calls.empty());  // nothing happens before the user activates it
    app.notifier.shown[0].on_activated();
    // The window is unminimized, shown and focused before the overlay is restored. The channel
    // script runs only when a channel was given; with nullopt no script runs.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"unminimize", "show", "focus", "overlay:2+image"}));
    EXPECT_EQ(window.scripts, c.scripts);
  }
}

// No make_window call happens here, so shell.window is null. Activation must cope with that and
// must not create a window. at(0) fails the test if no toast was shown.
TEST(Toast, ActivationWithoutWindowDoesNothing) {
  testing::TestApp app;
  show_toast(app.ctx, "t", "b", 7);
  app.notifier.shown.at(0).on_activated();
  EXPECT_FALSE(app.shell.window);
}

}  // namespace
}  // namespace velnor
