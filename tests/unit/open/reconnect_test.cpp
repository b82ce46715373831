/*
 * Checks reconnect_saved_workspace, the task that re-checks a saved company after start-up. The
 * fixture saves and applies a record and makes a window, and start spawns the task. traffic labels
 * each request as a directory lookup or a login probe with its virtual second, and navigations
 * lists the URLs the window was sent to. The tests cover backing off while offline, opening the
 * saved record when only the directory fails, clearing a withdrawn code, and rewriting the saved
 * file only when the directory's record differs.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "open_support.h"
#include "support/atomic_file.h"
#include "workspace/open_workspace.h"
#include "workspace/reconnect.h"
#include "workspace/workspace_store.h"

namespace velnor {
namespace {

using namespace std::chrono_literals;
using testing::acme;
using testing::directory_answer;
using testing::FakeHttpClient;
using testing::grants;
using testing::is_lookup;

// A started app with a saved company, as start-up leaves it: file written,
// record applied, window on the connecting page.
struct ReconnectFixture : ::testing::Test {
  testing::TestApp app;
  Workspace saved = acme();
  // Points into app and is set in SetUp; valid for the test's lifetime.
  testing::FakeMainWindow* window = nullptr;

  void SetUp() override {
    ASSERT_TRUE(save_workspace(app.data, saved));
    ASSERT_TRUE(apply_workspace(app.ctx, saved));
    window = &app.make_window();
  }
  void start() { app.runtime.spawn(reconnect_saved_workspace(app.ctx, saved)); }

  // "lookup@<s>" and "probe@<s>" for every request so far.
  std::vector<std::string> traffic() const {
    std::vector<std::string> out;
    for (const auto& seen : app.http.requests)
      out.push_back(std::string(is_lookup(seen.request) ? "lookup@" : "probe@") +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(seen.at).count()));
    return out;
  }
  std::vector<std::string> navigations() const {
    std::vector<std::string> out;
    for (const auto& c : window->calls)
      if (c.starts_with("navigate:")) out.push_back(c.substr(9));
    return out;
  }
};

TEST_F(ReconnectFixture, OfflineBacksOffThenOpensWhenTheDirectoryReturns) {
  app.http.handler = [](const platform::HttpRequest&) { return FakeHttpClient::no_response(); };
  start();
  // One lookup at 0, then retries at gaps of 2, 4, 8, 16 and 32 s (times 2 to 62), after which the
  // gap stays 60 s. Each retry sends a lookup and then a probe at the same instant. The last retry
  // within 400 s is at 362, so the next is due at 422.
  app.runtime.advance(400s);

  std::vector<std::string> expected = {"lookup@0"};
  for (int t : {2, 6, 14, 30, 62, 122, 182, 242, 302, 362}) {
    expected.push_back("lookup@" + std::to_string(t));
    expected.push_back("probe@" + std::to_string(t));
  }
  EXPECT_EQ(traffic(), expected);
  for (const auto& seen : app.http.requests) {
    const auto& r = seen.request;
    if (is_lookup(r)) {
      EXPECT_EQ(r.url, build_settings().directory_endpoint + "?code=acme");
      EXPECT_EQ(r.total_timeout, 10s);
    } else {
      // The probe goes to the base URL plus "/login" with an 8 s timeout and skips the body.
      EXPECT_EQ(r.url, "https://corp.example/login");
      EXPECT_EQ(r.total_timeout, 8s);
      EXPECT_EQ(r.body, platform::HttpRequest::Body::Skip);
    }
    EXPECT_TRUE(r.headers.empty());
  }
  // While neither the directory nor the company answers, the window stays where it is.
  EXPECT_TRUE(navigations().empty());

  // The connection comes back: the next lookup opens the messenger and the
  // task ends.
  app.http.handler = [&](const platform::HttpRequest&) { return directory_answer(saved); };
  app.http.requests.clear();
  // The retry due at 422 succeeds, navigates to the chat page, and the task ends with nothing
  // pending.
  app.runtime.advance(1h);
  EXPECT_EQ(traffic(), std::vector<std::string>{"lookup@422"});
  EXPECT_EQ(navigations(), std::vector<std::string>{"https://corp.example/chat-window"});
  EXPECT_EQ(app.runtime.pending(), 0u);
}

// Each row fails the directory with a 5xx status, or returns a record whose chatPath differs from
// the saved one. Any answer from the company's login probe, even 404 or 500, counts as the company
// being up. The expected sequence is the first lookup, a lookup and probe 2 s later, then
// navigation to the saved record, which stays current and on disk.
TEST_F(ReconnectFixture, DirectoryDownButCompanyUpOpensTheSavedRecordAfterTheFirstWait) {
  Workspace bad_path = saved;
  bad_path.chatPath = "/chat";
  struct Row {
    const char* name;
    platform::HttpResponse directory, login;
  } rows[] = {
      {"503, login 200", FakeHttpClient::ok(503), FakeHttpClient::ok(200)},
      {"503, login 404", FakeHttpClient::ok(503), FakeHttpClient::ok(404)},
      {"500, login 500", FakeHttpClient::ok(500), FakeHttpClient::ok(500)},
      {"record with a bad chat path", directory_answer(bad_path), FakeHttpClient::ok(200)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    window->calls.clear();
    app.http.requests.clear();
    app.http.handler = [&](const platform::HttpRequest& r) { return is_lookup(r) ? row.directory : row.login; };
    // Rows share one fixture and clock, so times are measured from t0.
    const auto t0 = app.runtime.now();
    start();
    app.runtime.advance(1h);
    ASSERT_EQ(app.http.requests.size(), 3u);
    EXPECT_EQ(app.http.requests[1].at - t0, 2s);
    EXPECT_FALSE(is_lookup(app.http.requests[2].request));
    EXPECT_EQ(navigations(), std::vector<std::string>{"https://corp.example/chat-window"});
    EXPECT_EQ(app.state.workspace.get(), saved);
    EXPECT_EQ(load_workspace(app.data), saved);
  }
}

// A 404 deletes the saved file, clears the current company and shows the local gone page at once,
// with the clock still at zero and no further requests.
TEST_F(ReconnectFixture, WithdrawnCodeShowsTheGonePageAtOnce) {
  app.http.handler = [](const platform::HttpRequest&) { return FakeHttpClient::ok(404); };
  start();
  // Only runs work that is ready, so any waiting would show as time passing.
  app.runtime.run_ready();

  EXPECT_EQ(app.runtime.now(), 0ms);
  EXPECT_FALSE(path_exists(app.data_dir / "workspace.json"));
  EXPECT_FALSE(app.state.workspace.get());
  EXPECT_EQ(navigations(), std::vector<std::string>{app.shell.local_asset_origin() + "/index.html?gone=1"});
  app.runtime.advance(1h);
  EXPECT_EQ(app.http.requests.size(), 1u);
}

// An unchanged directory record must leave the hand-formatted bytes untouched. A moved base URL
// rewrites the file in workspace_to_json form, adds a second grant next to the first, and
// navigates to the new origin. Each case makes one lookup.
TEST_F(ReconnectFixture, FreshRecordIsSavedOnlyWhenItChanged) {
  // Hand-formatted, so that any rewrite shows in the bytes.
  const std::string on_disk = "{ \"code\": \"acme\", \"name\": \"에이씨엠이\", \"baseUrl\": \"https://corp.example\",\n"
                              "  \"chatPath\": \"/chat-window\", \"iconUrl\": null }\n";
  Workspace moved = saved;
  moved.baseUrl = "https://new.corp.example";
  struct Row {
    const char* name;
    Workspace fresh;
    std::string file_after;
    std::vector<std::string> grants_after;
    std::string opened;
  } rows[] = {
      {"unchanged", saved, on_disk, {"remote-chat-1 https://corp.example/*"}, "https://corp.example/chat-window"},
      {"moved",
       moved,
       workspace_to_json(moved),
       {"remote-chat-1 https://corp.example/*", "remote-chat-2 https://new.corp.example/*"},
       "https://new.corp.example/chat-window"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TestApp fresh_app;
    // Writing the file directly, rather than through save_workspace, makes its bytes differ from
    // what the serializer would produce.
    ASSERT_FALSE(write_file_atomic(*data_path(fresh_app.data, "workspace.json"), on_disk));
    ASSERT_EQ(load_workspace(fresh_app.data), saved);
    ASSERT_TRUE(apply_workspace(fresh_app.ctx, saved));
    auto& win = fresh_app.make_window();
    fresh_app.http.handler = [&](const platform::HttpRequest&) { return directory_answer(row.fresh); };

    fresh_app.runtime.spawn(reconnect_saved_workspace(fresh_app.ctx, saved));
    fresh_app.runtime.advance(1h);

    EXPECT_EQ(read_file(fresh_app.data_dir / "workspace.json"), row.file_after);
    EXPECT_EQ(grants(fresh_app.capabilities), row.grants_after);
    EXPECT_EQ(fresh_app.state.workspace.get(), row.fresh);
    EXPECT_EQ(win.calls, std::vector<std::string>{"navigate:" + row.opened});
    EXPECT_EQ(fresh_app.http.requests.size(), 1u);
  }
}

}  // namespace
}  // namespace velnor
