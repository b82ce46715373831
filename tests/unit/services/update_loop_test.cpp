/*
 * Drives update_loop over fake HTTP, installer, shell and a virtual-time runtime. UpdateHarness
 * builds an AppContext over the TestApp doubles, with settings that trust its signer. It answers
 * the manifest and installer URLs through replaceable functions and gives 404 otherwise. The
 * schedule shown: a check at launch, 21600 s after a check that finds no update, and 600 s after
 * any failure. A successful installer launch ends the loop with exit code 0. An installer that
 * fails signature verification is never launched. After the first cycle, a found release waits
 * while the window has focus.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>

#include "services/update.h"
#include "support/atomic_file.h"
#include "support/fakes.h"
#include "test_signer.h"

namespace velnor {
namespace {

using namespace std::chrono_literals;
using platform::HttpRequest;
using platform::HttpResponse;
using testing::FakeHttpClient;
using testing::TestApp;
using testing::TestSigner;

constexpr const char* kManifestUrl = "https://updates.test/storage/v1/object/public/desktop-releases/latest.json";
constexpr const char* kInstallerUrl = "https://updates.test/releases/velnor-0.3.0.run";
const std::string kPayload = "#!/bin/sh\necho installing\n";

// The doubles, with build settings that trust `signer`.
struct UpdateHarness {
  TestApp app;
  // Members are built in declaration order, so settings, app and signer exist before ctx is built
  // from them.
  BuildSettings settings = build_settings();
  TestSigner signer;
  AppContext ctx{settings,       app.state,   app.data,      app.capabilities,
                 app.shell,      app.runtime, app.http,      app.notifier,
                 app.autostart,  app.single_instance, app.url_opener, app.installer};
  // By default the manifest answers 204, so the loop sees no update.
  std::function<HttpResponse()> manifest = [] { return FakeHttpClient::ok(204); };
  std::function<HttpResponse()> installer = [this] { return FakeHttpClient::ok(200, kPayload); };

  UpdateHarness() {
    settings.update_manifest_endpoint = kManifestUrl;
    settings.updater_public_key = signer.public_key_b64();
    settings.update_target = "linux-x86_64";
    settings.install_mode = "passive";
    // The handler calls manifest and installer on each request, so a test can replace them after
    // construction.
    app.http.handler = [this](const HttpRequest& r) -> HttpResponse {
      if (r.url == kManifestUrl) return manifest();
      if (r.url == kInstallerUrl) return installer();
      return FakeHttpClient::ok(404);
    };
  }

  std::string release_manifest(const std::string& version, const std::string& signature_b64) const {
    return R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":")" + kInstallerUrl +
           R"(","signature":")" + signature_b64 + R"("}}})";
  }
  void serve_release(const std::string& version) {
    // The signature is made over kPayload, so the default installer response passes verification.
    std::string body = release_manifest(version, signer.signature_b64(kPayload));
    manifest = [body] { return FakeHttpClient::ok(200, body); };
  }

  // Only spawns the loop. Nothing runs until the runtime is advanced.
  void start() { app.runtime.spawn(update_loop(ctx)); }

  // Virtual-clock times of every request to url, in request order.
  std::vector<std::chrono::milliseconds> times_of(const char* url) const {
    std::vector<std::chrono::milliseconds> out;
    for (const auto& s : app.http.requests)
      if (s.request.url == url) out.push_back(s.at);
    return out;
  }
};

TEST(UpdateLoop, InstallsAtLaunchEvenWhileFocusedAndEndsWithStatusZero) {
  UpdateHarness h;
  // Focus does not hold back the install found by the very first check.
  h.app.make_window().focused = true;
  h.serve_release("0.3.0");
  h.start();
  h.app.runtime.run_until_idle(48h);

  ASSERT_EQ(h.app.installer.launches.size(), 1u);
  const auto& launch = h.app.installer.launches[0];
  // install_mode "passive" turns into the single installer argument "--passive".
  EXPECT_EQ(launch.args, std::vector<std::string>{"--passive"});
  EXPECT_EQ(read_file(launch.path), kPayload);
  // Stored privately and not executable: making it runnable is the launcher's step.
  struct stat file_st {}, dir_st{};
  ASSERT_EQ(::stat(launch.path.c_str(), &file_st), 0);
  ASSERT_EQ(::stat(launch.path.parent_path().c_str(), &dir_st), 0);
  // Permission bits only: owner read and write for the file, owner-only access for its folder.
  EXPECT_EQ(file_st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_st.st_mode & 0777, 0700u);
  EXPECT_EQ(h.app.shell.exit_code, 0);
  // Installed: the loop ends; no further checks.
  EXPECT_EQ(h.times_of(kManifestUrl).size(), 1u);

  ASSERT_EQ(h.times_of(kInstallerUrl).size(), 1u);
  const auto& dl = h.app.http.requests.back().request;
  EXPECT_EQ(dl.headers, (platform::HttpHeaders{{"Accept", "application/octet-stream"}}));
  // The download asks for a binary body and caps its size at no more than 512 MiB.
  EXPECT_LE(dl.max_body_bytes, 512u * 1024 * 1024);
  // The installer was written to a real folder, which the test removes itself.
  std::filesystem::remove_all(launch.path.parent_path());
}

TEST(UpdateLoop, PausesByOutcomeAndNeverRunsWhatFailedVerification) {
  TestSigner stranger;
  struct Case {
    const char* name;
    std::function<void(UpdateHarness&)> setup;
    // Time of the second manifest request: 21600 s after a no-update result, 600 s after any
    // failure.
    std::chrono::seconds next_check;
    // True when the failure comes after the download, giving two downloads, one per cycle.
    bool downloads;
  };
  auto manifest = [](UpdateHarness& h, HttpResponse r) { h.manifest = [r] { return r; }; };
  auto body = [&](UpdateHarness& h, std::string b) { manifest(h, FakeHttpClient::ok(200, std::move(b))); };
  const Case cases[] = {
      {"204 means no update", [&](UpdateHarness& h) { manifest(h, FakeHttpClient::ok(204)); }, 21600s, false},
      {"equal version", [&](UpdateHarness& h) { h.serve_release("0.2.0"); }, 21600s, false},
      {"lower version", [&](UpdateHarness& h) { h.serve_release("0.1.0"); }, 21600s, false},
      {"invalid version", [&](UpdateHarness& h) { h.serve_release("1.0"); }, 21600s, false},
      {"manifest unreachable", [&](UpdateHarness& h) { manifest(h, FakeHttpClient::no_response()); }, 600s, false},
      {"manifest server error", [&](UpdateHarness& h) { manifest(h, FakeHttpClient::ok(500)); }, 600s, false},
      {"malformed manifest", [&](UpdateHarness& h) { body(h, "{\"version\":"); }, 600s, false},
      {"no entry for this platform",
       [&](UpdateHarness& h) { body(h, R"({"version":"0.3.0","platforms":{"darwin-aarch64":{"url":"https://x.test/a","signature":"QQ=="}}})"); },
       600s, false},
      {"unreadable signature",
       [&](UpdateHarness& h) { body(h, h.release_manifest("0.3.0", h.signer.signature_b64(kPayload).substr(0, 60))); },
       600s, false},
      {"tampered installer",
       [&](UpdateHarness& h) {
         h.serve_release("0.3.0");
         // The body changes after signing, so verification must fail and nothing is launched.
         h.installer = [] { return FakeHttpClient::ok(200, kPayload + "rm -rf ~\n"); };
       },
       600s, true},
      {"signed by another key",
       [&](UpdateHarness& h) { body(h, h.release_manifest("0.3.0", stranger.signature_b64(kPayload))); }, 600s, true},
      {"legacy signature by another key",
       [&](UpdateHarness& h) { body(h, h.release_manifest("0.3.0", stranger.signature_b64(kPayload, false))); },
       600s, true},
      {"installer missing on the server",
       [&](UpdateHarness& h) {
         h.serve_release("0.3.0");
         // A 404 counts as a failure even though it carries the signed payload.
         h.installer = [] { return FakeHttpClient::ok(404, kPayload); };
       },
       600s, true},
      {"download cut off",
       [&](UpdateHarness& h) {
         h.serve_release("0.3.0");
         h.installer = [] {
           auto r = FakeHttpClient::ok(200);
           r.kind = HttpResponse::Kind::BodyFailed;
           return r;
         };
       },
       600s, true},
  };
  for (const auto& c : cases) {
    UpdateHarness h;
    c.setup(h);
    h.start();
    // Stopping one second past the second check leaves exactly two manifest requests, for example
    // at 0 and 600 s in the failure cases.
    h.app.runtime.advance(c.next_check + 1s);
    EXPECT_EQ(h.times_of(kManifestUrl), (std::vector<std::chrono::milliseconds>{0ms, c.next_check}))
        << c.name;
    EXPECT_EQ(h.times_of(kInstallerUrl).size(), c.downloads ? 2u : 0u) << c.name;
    EXPECT_TRUE(h.app.installer.launches.empty()) << c.name;
    EXPECT_FALSE(h.app.shell.exit_code) << c.name;
  }
}

TEST(UpdateLoop, UnreachableManifestIsRetriedEveryTenMinutes) {
  UpdateHarness h;
  h.manifest = [] { return FakeHttpClient::no_response(); };
  h.start();
  h.app.runtime.advance(1800s);
  // Advancing to 1800 s takes in the request due at exactly 1800 s.
  EXPECT_EQ(h.times_of(kManifestUrl), (std::vector<std::chrono::milliseconds>{0s, 600s, 1200s, 1800s}));
}

TEST(UpdateLoop, FailedInstallerLaunchRemovesTheDownloadAndRetries) {
  UpdateHarness h;
  h.serve_release("0.3.0");
  // Launches fail, so each download is removed and the next cycle is 600 s later.
  h.app.installer.succeed = false;
  h.start();
  h.app.runtime.advance(601s);
  ASSERT_EQ(h.app.installer.launches.size(), 2u);
  // The first attempt's download folder is gone before the retry.
  EXPECT_FALSE(std::filesystem::exists(h.app.installer.launches[0].path.parent_path()));
  EXPECT_EQ(h.times_of(kManifestUrl), (std::vector<std::chrono::milliseconds>{0s, 600s}));
  EXPECT_FALSE(h.app.shell.exit_code);
}

TEST(UpdateLoop, LaterCyclesWaitWhileTheWindowHasFocus) {
  enum class Then { Unfocus, CloseWindow, FocusQueryFails };
  for (Then then : {Then::Unfocus, Then::CloseWindow, Then::FocusQueryFails}) {
    UpdateHarness h;
    auto& window = h.app.make_window();
    window.focused = true;
    h.start();
    // The first check at 0 finds the default 204.
    h.app.runtime.advance(1s);  // first cycle: nothing new
    h.serve_release("0.3.0");
    // 21600 + 1200 = 22800 s. The release is found at 21600 s, then postponed there, at 22200 s
    // and at 22800 s, because the window still has focus.
    h.app.runtime.advance(21600s + 1200s);  // found at 6 h; postponed then, at 6 h 10 and 6 h 20
    EXPECT_TRUE(h.app.installer.launches.empty());
    EXPECT_TRUE(h.times_of(kInstallerUrl).empty());

    switch (then) {
      case Then::Unfocus:  // also what a window hidden in the tray reports
        window.focused = false;
        break;
      case Then::CloseWindow:
        h.app.shell.window.reset();
        break;
      case Then::FocusQueryFails:
        // A failed focus query, seen as nullopt, is treated like having no focus.
        window.focused = std::nullopt;
        break;
    }
    h.app.runtime.advance(600s);
    EXPECT_EQ(h.times_of(kManifestUrl),
              (std::vector<std::chrono::milliseconds>{0s, 21600s, 22200s, 22800s, 23400s}));
    EXPECT_EQ(h.app.installer.launches.size(), 1u) << static_cast<int>(then);
    EXPECT_EQ(h.app.shell.exit_code, 0);
    for (const auto& l : h.app.installer.launches) std::filesystem::remove_all(l.path.parent_path());
  }
}

TEST(UpdateLoop, SettingsThatCannotMakeAnUpdaterWaitTheFullInterval) {
  UpdateHarness h;
  // A key value from which the loop cannot build an updater. The loop makes no request and waits
  // the full 21600 s.
  h.settings.updater_public_key = "bm90IGEga2V5";
  h.start();
  h.app.runtime.advance(21599s);
  EXPECT_TRUE(h.app.http.requests.empty());
  // Correcting the key during the wait takes effect at the next cycle, so settings are read again
  // on each cycle.
  h.settings.updater_public_key = h.signer.public_key_b64();
  h.app.runtime.advance(2s);
  EXPECT_EQ(h.times_of(kManifestUrl), (std::vector<std::chrono::milliseconds>{21600s}));
}

}  // namespace
}  // namespace velnor
