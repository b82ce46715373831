/*
 * Checks decide_navigation and decide_new_window, which say whether the main window may load a URL
 * and which URLs go to the system's default handler. Also checks matches_path_list, the
 * path-prefix rule both rely on. expect_rows builds a fresh app per row, optionally with a current
 * company. It then checks the decision and what url_opener received, and confirms no window
 * navigation follows once pending tasks run. Further tests cover an unparsable base URL, the
 * delayed redirect from the company's root page, when the login flag refreshes the tray, and
 * new-window requests.
 */
#include "policy/navigation_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/fakes.h"

namespace velnor {
namespace {

using testing::TestApp;

Workspace acme() {
  // The trailing slash on the base URL checks that path matching still works after joining.
  return Workspace{"acme", "ACME", "https://chat.acme.test/", "/chat-window", std::nullopt};
}

constexpr const char* kLocal = "velnor-app://local.invalid";

struct NavCase {
  const char* url;
  bool allowed;
  // nullptr means nothing is handed to the default handler.
  const char* opened;  // what the default handler receives, or nullptr
};

void expect_rows(bool with_workspace, std::initializer_list<NavCase> rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    TestApp app;
    app.make_window();
    if (with_workspace) app.state.workspace.set(acme());
    EXPECT_EQ(decide_navigation(app.ctx, row.url), row.allowed);
    if (row.opened) {
      ASSERT_EQ(app.url_opener.opened.size(), 1u);
      EXPECT_EQ(app.url_opener.opened[0], row.opened);
    } else {
      EXPECT_TRUE(app.url_opener.opened.empty());
    }
    // Running pending tasks makes any queued redirect show up in the window's calls.
    app.runtime.run_until_idle();
    EXPECT_TRUE(app.shell.window->calls.empty()) << "only the root page redirects";
  }
}

TEST(DecideNavigation, WithACurrentCompany) {
  // Confirms the test app's local origin equals kLocal, which the rows below assume.
  ASSERT_EQ(std::string(TestApp().shell.local_asset_origin()), kLocal);
  // Allowed here: the velnor-app scheme, plain about:blank, and the company origin (host case
  // ignored, explicit 443 accepted) on /chat-window, /login or /account/change-password and below.
  // Other http(s) URLs, mailto and tel are refused and passed to the default handler. file, ftp,
  // data, blob, javascript and about variants are refused and dropped.
  expect_rows(true, {
      {"velnor-app://local.invalid/index.html?connecting=1", true, nullptr},
      {"velnor-app://other-host/x", true, nullptr},
      {"https://local.invalid:8443/anything", true, nullptr},
      {"about:blank", true, nullptr},
      {"about:blank#x", false, nullptr},
      {"about:blank?x", false, nullptr},
      {"about:srcdoc", false, nullptr},
      {"https://chat.acme.test/chat-window", true, nullptr},
      {"https://chat.acme.test/chat-window/123?x=1#y", true, nullptr},
      {"https://CHAT.ACME.test:443/login", true, nullptr},
      {"https://chat.acme.test/account/change-password/step", true, nullptr},
      {"https://chat.acme.test/settings", false, "https://chat.acme.test/settings"},
      {"https://chat.acme.test/chat-windows", false, "https://chat.acme.test/chat-windows"},
      {"https://chat.acme.test/login2", false, "https://chat.acme.test/login2"},
      {"https://chat.acme.test/Login", false, "https://chat.acme.test/Login"},
      {"http://chat.acme.test/chat-window", false, "http://chat.acme.test/chat-window"},
      {"https://chat.acme.test:8443/chat-window", false, "https://chat.acme.test:8443/chat-window"},
      {"https://elsewhere.test/chat-window", false, "https://elsewhere.test/chat-window"},
      {"mailto:someone@acme.test", false, "mailto:someone@acme.test"},
      {"tel:+82-2-123", false, "tel:+82-2-123"},
      {"file:///etc/passwd", false, nullptr},
      {"ftp://chat.acme.test/chat-window", false, nullptr},
      {"data:text/html,<p>hi", false, nullptr},
      {"blob:https://chat.acme.test/0f0e", false, nullptr},
      {"javascript:alert(1)", false, nullptr},
  });
}

// With no company, every web URL is refused and handed to the default handler, while local pages
// and about:blank still load.
TEST(DecideNavigation, WithoutACompanyOnlyLocalPagesShow) {
  expect_rows(false, {
      {"velnor-app://local.invalid/index.html", true, nullptr},
      {"about:blank", true, nullptr},
      {"https://chat.acme.test/chat-window", false, "https://chat.acme.test/chat-window"},
      {"https://chat.acme.test/", false, "https://chat.acme.test/"},
      {"mailto:a@acme.test", false, "mailto:a@acme.test"},
      {"data:,x", false, nullptr},
  });
}

// A base URL that does not parse is treated like having no company, so the chat URL is refused and
// opened externally.
TEST(DecideNavigation, AnUnparsableBaseUrlCountsAsNoCompany) {
  TestApp app;
  app.make_window();
  Workspace ws = acme();
  ws.baseUrl = "not a url";
  app.state.workspace.set(ws);
  EXPECT_FALSE(decide_navigation(app.ctx, "https://chat.acme.test/chat-window"));
  EXPECT_EQ(app.url_opener.opened.size(), 1u);
}

// With the login flag set, the company's root page is refused, and navigation to the chat page is
// queued as a task. The workspace is cleared before the task runs, yet it still navigates to
// acme's chat page, because it uses the record captured at decision time.
TEST(DecideNavigation, RootPageIsRedirectedLaterByATask) {
  for (const char* root : {"https://chat.acme.test/", "https://chat.acme.test", "https://chat.acme.test/?a=1"}) {
    SCOPED_TRACE(root);
    TestApp app;
    auto& window = app.make_window();
    app.state.workspace.set(acme());
    app.state.on_login_page.set(true);
    EXPECT_FALSE(decide_navigation(app.ctx, root));
    EXPECT_TRUE(window.calls.empty()) << "the redirect must not run inside the decision";
    EXPECT_TRUE(app.url_opener.opened.empty());
    // The task works on the record copied at decision time.
    app.state.workspace.set(std::nullopt);
    app.runtime.run_until_idle();
    ASSERT_EQ(window.calls.size(), 1u);
    EXPECT_EQ(window.calls[0], "navigate:https://chat.acme.test/chat-window");
    EXPECT_TRUE(app.state.on_login_page.get());
  }
}

// Steps run in order on one app. A /login path sets on_login_page, and another messenger path
// clears it. The local page and refused URLs leave it as it was. The tray is called only on the
// steps where the flag flips.
TEST(DecideNavigation, LoginFlagRefreshesTheTrayOnlyWhenItChanges) {
  TestApp app;
  app.make_window();
  app.state.workspace.set(acme());
  auto tray = std::make_shared<testing::FakeTray>();
  app.state.tray.set(tray);
  struct Step {
    const char* url;
    bool login_after;
    bool refreshed;
  } steps[] = {
      {"https://chat.acme.test/chat-window", false, false},
      {"https://chat.acme.test/login", true, true},
      {"https://chat.acme.test/login/sso", true, false},
      {"velnor-app://local.invalid/index.html", true, false},
      {"https://chat.acme.test/settings", true, false},
      {"https://chat.acme.test/chat-window/1", false, true},
      {"https://chat.acme.test/account/change-password", false, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.url);
    const auto before = tray->calls.size();
    (void)decide_navigation(app.ctx, s.url);
    EXPECT_EQ(app.state.on_login_page.get(), s.login_after);
    EXPECT_EQ(tray->calls.size() > before, s.refreshed);
  }
}

// A new-window request is always refused. http, https and mailto URLs go to the default handler,
// even on the company origin, while local, about and file URLs are dropped.
TEST(DecideNewWindow, AlwaysRefusesAndOpensOnlyExternalSchemes) {
  const NavCase rows[] = {
      {"https://chat.acme.test/chat-window", false, "https://chat.acme.test/chat-window"},
      {"https://elsewhere.test/", false, "https://elsewhere.test/"},
      {"http://elsewhere.test/", false, "http://elsewhere.test/"},
      {"mailto:a@acme.test", false, "mailto:a@acme.test"},
      {"velnor-app://local.invalid/index.html", false, nullptr},
      {"about:blank", false, nullptr},
      {"file:///tmp/x", false, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    TestApp app;
    auto& window = app.make_window();
    app.state.workspace.set(acme());
    EXPECT_FALSE(decide_new_window(app.ctx, row.url));
    if (row.opened) {
      ASSERT_EQ(app.url_opener.opened.size(), 1u);
      EXPECT_EQ(app.url_opener.opened[0], row.opened);
    } else {
      EXPECT_TRUE(app.url_opener.opened.empty());
    }
    app.runtime.run_until_idle();
    EXPECT_TRUE(window.calls.empty());
  }
}

// A path matches an entry when it equals the entry or continues with "/" after it; matching is
// case-sensitive, so "/login2" and "/Login" fail, as do "/" and the empty path.
TEST(MatchesPathList, ExactOrFollowedBySlash) {
  const std::vector<std::string_view> login = {"/login"};
  const std::vector<std::string_view> messenger = {"/chat-window", "/login", "/account/change-password"};
  struct Case {
    const char* path;
    const std::vector<std::string_view>* list;
    bool want;
  } cases[] = {
      {"/login", &login, true},          {"/login/sso", &login, true},
      {"/login/", &login, true},         {"/login2", &login, false},
      {"/loginx", &login, false},        {"/Login", &login, false},
      {"/", &login, false},              {"", &login, false},
      {"/chat-window/123", &messenger, true}, {"/chat-windows", &messenger, false},
      {"/account/change-password/x", &messenger, true}, {"/account", &messenger, false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_path_list(c.path, *c.list), c.want) << c.path;
}

}  // namespace
}  // namespace velnor
