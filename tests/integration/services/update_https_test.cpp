// The updater end to end over loopback HTTPS: releases made by the release
// helper and signed by the real minisign command, the real HTTP client and
// runtime, and the real detached installer launch of a recording installer.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "net/asio_runtime.h"
#include "net/curl_http_client.h"
#include "platform/linux/services_linux.h"
#include "process.h"
#include "services/update.h"
#include "support/atomic_file.h"
#include "support/fakes.h"
#include "support/https_server.h"

namespace velnor {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::kArgvRecorderScript;
using testing::run_process;
using testing::split_nul;
using testing::TempDir;

// Both directories come from the build. publish signs with the key under the binary directory
// unless it is given another.
const std::string kBuild = VELNOR_BINARY_DIR;
const std::string kReleaseHelper = std::string(VELNOR_SOURCE_DIR) + "/tools/release/make-release.sh";
// The server serves the manifest at this path, and the settings point the updater at origin plus
// this path.
const std::string kManifestPath = "/storage/v1/object/public/desktop-releases/latest.json";

// Records every exit code. Only the first one fulfils the promise, because a promise can be set
// once, and codes() lets a test check that exit was called exactly once.
class ShellThatReportsExit : public testing::FakeShell {
 public:
  void exit(int code) override {
    std::lock_guard lock(m_);
    codes_.push_back(code);
    if (codes_.size() == 1) exited_.set_value(code);
  }
  std::future<int> exited() { return exited_.get_future(); }
  std::vector<int> codes() {
    std::lock_guard lock(m_);
    return codes_;
  }

 private:
  std::mutex m_;
  std::vector<int> codes_;
  std::promise<int> exited_;
};

// Moves a task's result into a promise. The caller keeps the promise alive until its future is
// ready.
template <typename T>
Task<void> deliver(Task<T> task, std::promise<T>* out) {
  out->set_value(co_await task);
}

// One release server with the real client, runtime and installer launch.
class ReleaseWorld {
 public:
  // TMPDIR is aimed at downloads(), so the updater's download folders are created where
  // stored_downloads() counts them. The recorder is written as the installer that publish signs.
  ReleaseWorld() {
    std::filesystem::create_directories(releases());
    std::filesystem::create_directories(downloads());
    ::setenv("TMPDIR", downloads().c_str(), 1);
    ::setenv("VELNOR_ARGV_RECORD", record().c_str(), 1);
    // The server needs its routes file when it starts. publish and serve_files replace the file
    // later.
    write_routes(nlohmann::json::array());
    server_ = std::make_unique<HttpsTestServer>(
        HttpsTestServer::Options{routes_file().string(), (tmp_.path() / "requests.jsonl").string()});
    settings_.update_manifest_endpoint = server_->origin() + kManifestPath;
    installer_ = (releases() / "velnor-messenger-0.3.0.run");
    EXPECT_FALSE(write_file_atomic(installer_, kArgvRecorderScript).has_value());
  }
  ~ReleaseWorld() {
    ::unsetenv("TMPDIR");
    ::unsetenv("VELNOR_ARGV_RECORD");
  }

  std::filesystem::path releases() const { return tmp_.path() / "releases"; }
  std::filesystem::path downloads() const { return tmp_.path() / "tmp"; }
  std::filesystem::path record() const { return tmp_.path() / "installer-argv.rec"; }
  std::filesystem::path routes_file() const { return tmp_.path() / "routes.json"; }
  const std::filesystem::path& installer() const { return installer_; }
  std::filesystem::path manifest() const { return releases() / "latest.json"; }
  BuildSettings& settings() { return settings_; }
  HttpsTestServer& server() { return *server_; }

  // Signs the installer with the release helper and serves what it wrote.
  void publish(const std::string& version, std::vector<std::string> extra = {},
               const std::string& key = kBuild + "/test-ca/minisign.key") {
    // Runs the release helper with the installer, the version, the download base URL and the key,
    // then appends extra arguments such as "-l" or a "-t" platform. A failing ASSERT returns early
    // without serving anything.
    std::vector<std::string> cmd = {"sh",           kReleaseHelper,    "-i", installer_.string(), "-v", version,
                                    "-u",           server_->origin() + "/releases/", "-k", key};
    cmd.insert(cmd.end(), extra.begin(), extra.end());
    auto r = run_process(cmd);
    ASSERT_EQ(r.status, 0) << r.output;
    serve_files();
  }
  // Routes the manifest path to latest.json with the given status, and routes "/releases/<name>"
  // to the installer file.
  void serve_files(int manifest_status = 200) {
    write_routes(nlohmann::json::array({
        {{"path", kManifestPath}, {"status", manifest_status}, {"body_file", manifest().string()}},
        {{"path", "/releases/" + installer_.filename().string()}, {"body_file", installer_.string()},
         {"headers", {{"Content-Type", "application/octet-stream"}}}},
    }));
  }
  void write_routes(const nlohmann::json& routes) {
    ASSERT_FALSE(write_file_atomic(routes_file(), routes.dump()).has_value());
  }

  // Requests the server saw for a path.
  std::vector<nlohmann::json> requests_for(const std::string& path) const {
    std::vector<nlohmann::json> out;
    // value() supplies defaults, so log entries without "event" or "path" are skipped rather than
    // throwing.
    for (const auto& e : server_->log())
      if (e.value("event", "") == "request" && e.value("path", "") == path) out.push_back(e);
    return out;
  }
  std::size_t installer_downloads() const {
    return requests_for("/releases/" + installer_.filename().string()).size();
  }

  // Folders the updater made for downloads (the test server keeps its own
  // temporary files beside them).
  std::size_t stored_downloads() const {
    std::size_t n = 0;
    // Only names starting with "velnor-update-" are counted, because TMPDIR also holds the
    // server's own temporary files.
    for (const auto& e : std::filesystem::directory_iterator(downloads()))
      if (e.path().filename().string().starts_with("velnor-update-")) ++n;
    return n;
  }

  // Spawns one update cycle and waits up to 120 s. On timeout it returns nullopt, which compares
  // unequal to every outcome.
  std::optional<UpdateOutcome> run_cycle(bool first_cycle) {
    std::promise<UpdateOutcome> done;
    auto result = done.get_future();
    runtime_.spawn(deliver(update_cycle(ctx_, first_cycle), &done));
    if (result.wait_for(120s) != std::future_status::ready) return std::nullopt;
    return result.get();
  }

  // The loop runs on the runtime's workers. Tests observe its end through the shell's exit
  // promise.
  void start_loop() { runtime_.spawn(update_loop(ctx_)); }
  ShellThatReportsExit& shell() { return shell_; }

 private:
  TempDir tmp_;
  std::filesystem::path installer_;
  std::unique_ptr<HttpsTestServer> server_;
  // Initialised before runtime_ and http_, which are declared later. http_ reads extra_ca_pem from
  // it, so the client trusts the test server.
  BuildSettings settings_ = build_settings();
  testing::TestApp app_;
  ShellThatReportsExit shell_;
  std::unique_ptr<platform::InstallerLauncher> launcher_ = linux_backend::make_installer_launcher();
  // Last: these run the tasks, and stop before anything above goes away.
  net::AsioRuntime runtime_{2};
  net::CurlHttpClient http_{runtime_, settings_.extra_ca_pem};
  AppContext ctx_{settings_, app_.state,    app_.data,     app_.capabilities,
                  shell_,    runtime_,      http_,         app_.notifier,
                  app_.autostart, app_.single_instance, app_.url_opener, *launcher_};
};

TEST(UpdateOverHttps, NewerSignedReleaseStartsTheInstallerDetachedOnceAndExitsZero) {
  // Runs twice: once with the helper's default prehashed signature and once with the legacy one
  // ("-l").
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    ReleaseWorld world;
    world.publish("0.3.0", legacy ? std::vector<std::string>{"-l"} : std::vector<std::string>{});
    world.start_loop();

    auto exited = world.shell().exited();
    ASSERT_EQ(exited.wait_for(120s), std::future_status::ready);
    // The updater must exit with code 0 once it has launched the installer.
    EXPECT_EQ(exited.get(), 0);

    auto argv_text = testing::wait_for_file(world.record());
    ASSERT_TRUE(argv_text);
    auto argv = split_nul(*argv_text);
    // The recorder writes $0 followed by the arguments, so exactly two entries means "--passive"
    // was the only argument.
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1], "--passive");
    // The installer ran from a private folder of its own, as the downloaded copy.
    const std::filesystem::path ran(argv[0]);
    EXPECT_EQ(ran.parent_path().parent_path(), world.downloads());
    EXPECT_EQ(read_file(ran), read_file(world.installer()));
    struct stat st {};
    ASSERT_EQ(::stat(ran.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(ran.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // One manifest fetch and one installer download, with no retries.
    EXPECT_EQ(world.requests_for(kManifestPath).size(), 1u);
    auto downloads = world.requests_for("/releases/" + world.installer().filename().string());
    ASSERT_EQ(downloads.size(), 1u);
    bool asked_octet_stream = false;
    // The download request has to carry Accept: application/octet-stream.
    for (const auto& h : downloads[0]["headers"])
      if (h[0] == "Accept" && h[1] == "application/octet-stream") asked_octet_stream = true;
    EXPECT_TRUE(asked_octet_stream);
    EXPECT_EQ(world.shell().codes(), std::vector<int>{0});
  }
}

// Returns a free loopback port chosen by the kernel and already closed, so connections to it are
// refused. The results of bind and getsockname go unchecked.
int closed_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

TEST(UpdateOverHttps, NothingUnverifiedIsStoredOrRun) {
  struct Case {
    const char* name;
    std::function<void(ReleaseWorld&)> setup;
    UpdateOutcome outcome;
    std::size_t downloads;
  };
  // Parses the published manifest, lets the case change it and writes it back. value() throws if
  // the file cannot be read.
  auto edit_manifest = [](ReleaseWorld& w, const std::function<void(nlohmann::json&)>& f) {
    auto m = nlohmann::json::parse(read_file(w.manifest()).value());
    f(m);
    ASSERT_FALSE(write_file_atomic(w.manifest(), m.dump()).has_value());
  };
  // downloads is 1 only when the manifest is sound, so the installer is fetched and then fails its
  // signature check. It is 0 when the cycle stops at the version, the status or the manifest.
  const Case cases[] = {
      {"same version", [](ReleaseWorld& w) { w.publish("0.2.0"); }, UpdateOutcome::NoUpdate, 0},
      {"older version", [](ReleaseWorld& w) { w.publish("0.1.5"); }, UpdateOutcome::NoUpdate, 0},
      {"204 no content",
       [](ReleaseWorld& w) {
         w.publish("0.3.0");
         w.serve_files(204);
       },
       UpdateOutcome::NoUpdate, 0},
      {"tampered installer",
       [](ReleaseWorld& w) {
         w.publish("0.3.0");
         // Appends text to the installer after signing, so the served file no longer matches its
         // signature.
         ASSERT_FALSE(write_file_atomic(w.installer(), read_file(w.installer()).value() + "touch /tmp/pwned\n")
                          .has_value());
       },
       UpdateOutcome::Failed, 1},
      {"signed by another key",
       [](ReleaseWorld& w) {
         const auto dir = w.releases().parent_path() / "other-key";
         std::filesystem::create_directories(dir);
         // Generates a fresh key pair without a password ("-W") in a sibling folder. Publishing
         // with it yields a signature from a key other than the default one.
         auto g = run_process({"minisign", "-G", "-W", "-p", (dir / "k.pub").string(), "-s", (dir / "k.key").string()});
         ASSERT_EQ(g.status, 0) << g.output;
         w.publish("0.3.0", {}, (dir / "k.key").string());
       },
       UpdateOutcome::Failed, 1},
      {"truncated signature",
       [&](ReleaseWorld& w) {
         w.publish("0.3.0");
         edit_manifest(w, [](nlohmann::json& m) {
           auto& s = m["platforms"]["linux-x86_64"]["signature"];
           // The signature is cut to its first 200 characters.
           s = s.get<std::string>().substr(0, 200);
         });
       },
       UpdateOutcome::Failed, 0},
      {"malformed manifest",
       [](ReleaseWorld& w) {
         w.publish("0.3.0");
         // The text ends mid-object, so the JSON cannot be parsed.
         ASSERT_FALSE(write_file_atomic(w.manifest(), "{\"version\": \"0.3.0\", ").has_value());
       },
       UpdateOutcome::Failed, 0},
      {"newer release without this platform",
       [](ReleaseWorld& w) { w.publish("0.3.0", {"-t", "windows-x86_64"}); }, UpdateOutcome::Failed, 0},
      {"manifest server error",
       [](ReleaseWorld& w) {
         w.publish("0.3.0");
         w.serve_files(503);
       },
       UpdateOutcome::Failed, 0},
      {"manifest unreachable",
       [](ReleaseWorld& w) {
         w.publish("0.3.0");
         // Points the updater at a port with no listener, so fetching the manifest fails at the
         // connection.
         w.settings().update_manifest_endpoint =
             "https://127.0.0.1:" + std::to_string(closed_port()) + kManifestPath;
       },
       UpdateOutcome::Failed, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseWorld world;
    // Each setup runs before any cycle, so the server already serves whatever the case left
    // behind.
    c.setup(world);
    // A later cycle with the window absent: only the release decides.
    EXPECT_EQ(world.run_cycle(false), c.outcome);
    EXPECT_EQ(world.installer_downloads(), c.downloads);
    // No record file means the installer was never started.
    EXPECT_FALSE(std::filesystem::exists(world.record()));
    EXPECT_EQ(world.stored_downloads(), 0u) << "something was stored";
    // No exit call means the updater kept the program running after the failure or no-update.
    EXPECT_TRUE(world.shell().codes().empty());
  }
}

}  // namespace
}  // namespace velnor
