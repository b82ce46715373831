/*
 * Checks open_workspace and apply_workspace on a test app. A typed company code is looked up in
 * the directory, and the returned record is saved, made current and granted a messenger
 * capability. The window and tray are then updated in a fixed order. The fixture's open helper
 * drives the coroutine to completion on the virtual runtime. Logging window and tray doubles share
 * one event log with the HTTP handler, so a test can compare the order of requests, tooltips,
 * icons and navigation. Other tests cover rejected codes, one grant per distinct origin text,
 * where a brand icon may be fetched from, and the icon cache path.
 */
#include <gtest/gtest.h>

#include "open_support.h"
#include "support/atomic_file.h"
#include "workspace/brand_icon.h"
#include "workspace/directory.h"
#include "workspace/open_workspace.h"
#include "workspace/workspace_store.h"

namespace velnor {
namespace {

using testing::acme;
using testing::directory_answer;
using testing::finish;
using testing::grants;

struct OpenFixture : ::testing::Test {
  testing::TestApp app;
  std::shared_ptr<testing::EventLog> log = std::make_shared<testing::EventLog>();

  // Only tests that call this get logging doubles; otherwise the shared log records only what the
  // HTTP handler adds.
  void with_window_and_tray() {
    app.shell.window = std::make_shared<testing::LoggingWindow>(log);
    app.state.tray.set(std::make_shared<testing::LoggingTray>(log));
  }
  // finish yields nothing if the task never completed; the helper reports that and returns a
  // failure so later checks still run.
  Expected<std::string> open(std::string typed) {
    auto r = finish(app.runtime, open_workspace(app.ctx, std::move(typed)));
    EXPECT_TRUE(r.has_value()) << "open_workspace did not finish";
    return r ? *r : Expected<std::string>::failure("unfinished");
  }
};

TEST_F(OpenFixture, OpensTheDirectoryRecordInOrder) {
  with_window_and_tray();
  // The directory answers with its own spelling of the code; that one is kept.
  Workspace hq = acme();
  // The directory answers with "acme-hq" for the typed "acme", and the record, state and icon
  // cache all use the directory's spelling.
  hq.code = "acme-hq";
  hq.iconUrl = "https://corp.example/icon.png";
  const std::string png = testing::small_png();
  // An icon already cached under the returned code lets the test see it applied before navigation.
  ASSERT_FALSE(write_file_atomic(*brand_icon_path(app.data, "acme-hq"), png));
  app.http.handler = [&](const platform::HttpRequest& r) {
    log->events.push_back("request:" + r.url);
    return testing::is_lookup(r) ? directory_answer(hq) : testing::FakeHttpClient::ok(200, png);
  };

  // Surrounding spaces and capitals are expected to be dropped, giving the lookup URL
  // "?code=acme".
  Expected<std::string> result = open(" ACME ");

  ASSERT_TRUE(result.ok()) << result.error();
  // On success the result is the company's display name.
  EXPECT_EQ(*result, "에이씨엠이");
  ASSERT_GE(app.http.requests.size(), 1u);
  const auto& lookup = app.http.requests[0].request;
  EXPECT_EQ(lookup.url, build_settings().directory_endpoint + "?code=acme");
  // The lookup has a 10 s total timeout and sends no headers.
  EXPECT_EQ(lookup.total_timeout, std::chrono::seconds(10));
  EXPECT_TRUE(lookup.headers.empty());
  EXPECT_EQ(load_workspace(app.data), hq);
  EXPECT_EQ(app.state.workspace.get(), hq);
  EXPECT_EQ(grants(app.capabilities), std::vector<std::string>{"remote-chat-1 https://corp.example/*"});

  // The tooltip joins the app name and the company name with an em dash; each icon change is
  // followed by the same tooltip again.
  const std::string tooltip = "tooltip:벨노르 메신저 \u2014 에이씨엠이";
  // Order: lookup, tooltip, cached icon, navigation, then the icon fetch in the background and the
  // fresh icon applied.
  EXPECT_EQ(log->events, (std::vector<std::string>{
                             "request:" + lookup.url,
                             tooltip,                // the tray names the company
                             "window-icon", tooltip,  // the cached icon
                             "navigate:https://corp.example/chat-window",
                             "request:https://corp.example/icon.png",  // fresh icon, in the background
                             "window-icon", tooltip,
                         }));
  // The fetched icon replaces the cache under the directory's code; nothing is written under the
  // typed code.
  EXPECT_EQ(read_file(*brand_icon_path(app.data, "acme-hq")), png);
  EXPECT_FALSE(path_exists(*brand_icon_path(app.data, "acme")));
}

// Codes with an underscore, a space, full-width letters, more than 32 characters, or only
// whitespace fail before any request. A 404 gives the check-code message, no response gives the
// no-connection message, and 5xx gives a message naming the status. After every row, nothing is
// saved, made current, granted or logged.
TEST_F(OpenFixture, BadCodesAndFailedLookupsChangeNothing) {
  with_window_and_tray();
  struct Row {
    std::string typed;
    std::optional<platform::HttpResponse> answer;  // none: no request expected
    std::string message;
  } rows[] = {
      {"acme_corp", std::nullopt, kCheckCodeMessage},
      {"acme corp", std::nullopt, kCheckCodeMessage},
      {"ａｃｍｅ", std::nullopt, kCheckCodeMessage},
      {std::string(33, 'a'), std::nullopt, kCheckCodeMessage},
      {" \t ", std::nullopt, kCheckCodeMessage},
      {"acme", testing::FakeHttpClient::ok(404, "{}"), kCheckCodeMessage},
      {"acme", testing::FakeHttpClient::no_response(), kNoConnectionMessage},
      {"acme", testing::FakeHttpClient::ok(503), server_error_message(503)},
      {std::string(32, 'a'), testing::FakeHttpClient::ok(500), server_error_message(500)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    app.http.requests.clear();
    // The handler reads the current row by reference; rows with no answer expect no request at
    // all.
    app.http.handler = [&](const platform::HttpRequest&) {
      return row.answer.value_or(testing::FakeHttpClient::no_response());
    };
    Expected<std::string> result = open(row.typed);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), row.message);
    EXPECT_EQ(app.http.requests.size(), row.answer ? 1u : 0u);
    EXPECT_FALSE(load_workspace(app.data));
    EXPECT_FALSE(app.state.workspace.get());
    EXPECT_TRUE(grants(app.capabilities).empty());
    EXPECT_TRUE(log->events.empty());
  }
}

// Rows apply in sequence to one app. A capability is added only for base URL text not granted
// before: trailing slashes and the chat path make no difference, but a change of case ("CORP")
// gets a new grant, numbered after the earlier ones.
TEST_F(OpenFixture, EachOriginTextIsGrantedOnce) {
  struct Row {
    std::string base_url, chat_path, new_grant;  // empty: no new capability
  } rows[] = {
      {"https://corp.example", "/chat-window", "remote-chat-1 https://corp.example/*"},
      {"https://other.example", "/chat-window", "remote-chat-2 https://other.example/*"},
      {"https://corp.example", "/chat-window", ""},
      {"https://corp.example//", "/chat-window", ""},
      {"https://corp.example/", "/chat-window/room", ""},
      // Same origin to a browser, another text to the grant.
      {"https://CORP.example", "/chat-window", "remote-chat-3 https://CORP.example/*"},
  };
  std::vector<std::string> expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base_url + row.chat_path);
    Workspace ws = acme(row.base_url);
    ws.chatPath = row.chat_path;
    ASSERT_TRUE(apply_workspace(app.ctx, ws));
    if (!row.new_grant.empty()) expected.push_back(row.new_grant);
    EXPECT_EQ(grants(app.capabilities), expected);
    EXPECT_EQ(app.state.workspace.get(), ws);
  }
  // The first grant is limited to the main window and holds only the three desktop allow
  // permissions, not open_workspace.
  auto caps = app.capabilities.snapshot();
  auto& first = *std::find_if(caps.begin(), caps.end(), [](auto& c) { return c.identifier == "remote-chat-1"; });
  EXPECT_EQ(first.windows, std::vector<std::string>{"main"});
  EXPECT_EQ(first.permissions, (std::vector<std::string>{"allow-desktop-notify", "allow-desktop-set-badge",
                                                         "allow-desktop-flash"}));
}

// Each row uses a fresh app, so requests, state and cache start empty. Only an https icon URL on
// the company origin is fetched, with or without an explicit 443. Plain http, a subdomain, another
// port, a scheme-relative URL or no icon gives no request, no icon and no cached file.
TEST_F(OpenFixture, IconIsFetchedOnlyFromTheCompanyOriginOverHttps) {
  const std::string png = testing::small_png();
  app.http.handler = [&](const platform::HttpRequest&) { return testing::FakeHttpClient::ok(200, png); };
  struct Row {
    std::optional<std::string> icon;
    bool fetched;
  } rows[] = {
      {"https://corp.example/i.png", true},
      {"https://corp.example:443/brand/i.png", true},
      {"http://corp.example/i.png", false},
      {"https://cdn.corp.example/i.png", false},
      {"https://corp.example:8443/i.png", false},
      {"//corp.example/i.png", false},
      {std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.icon.value_or("<none>"));
    testing::TestApp fresh;
    fresh.http.handler = app.http.handler;
    Workspace ws = acme();
    ws.iconUrl = row.icon;
    ASSERT_TRUE(apply_workspace(fresh.ctx, ws));
    // apply_workspace only starts the fetch; running the runtime lets the background download
    // finish.
    fresh.runtime.run_until_idle();
    EXPECT_EQ(fresh.http.requests.size(), row.fetched ? 1u : 0u);
    if (row.fetched) {
      // The fetch is capped at kMaxBrandIconBytes and 10 s.
      EXPECT_EQ(fresh.http.requests[0].request.max_body_bytes, kMaxBrandIconBytes);
      EXPECT_EQ(fresh.http.requests[0].request.total_timeout, std::chrono::seconds(10));
    }
    EXPECT_EQ(fresh.state.brand_icon.get().has_value(), row.fetched);
    EXPECT_EQ(path_exists(*brand_icon_path(fresh.data, "acme")), row.fetched);
  }
}

TEST_F(OpenFixture, BrandIconCacheNeverLeavesTheDataFolder) {
  // Codes that could name another folder, such as "..", a slash or an empty text, yield no path; a
  // valid code maps to brand-icon-<code>.png inside the data folder.
  for (const char* code : {"../escape", "a/b", ""}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(brand_icon_path(app.data, code));
  }
  EXPECT_EQ(brand_icon_path(app.data, "acme"), app.data_dir / "brand-icon-acme.png");
}

}  // namespace
}  // namespace velnor
