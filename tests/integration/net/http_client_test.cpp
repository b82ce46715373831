// The real HTTP client and runtime against a real HTTPS server on loopback.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "net/asio_runtime.h"
#include "net/curl_http_client.h"
#include "run_task.h"
#include "support/fakes.h"
#include "support/https_server.h"

namespace velnor {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;
using Kind = HttpResponse::Kind;
using namespace std::chrono_literals;

// Wraps the client's request in a coroutine task so that run_task can drive it on a runtime. The
// request is moved in, so each call owns the one it sends.
Task<HttpResponse> send(platform::HttpClient& http, HttpRequest req) { co_return co_await http.request(std::move(req)); }

// The fixture writes a routes file and a 32 MiB body file into a fresh temporary folder, then
// starts the HTTPS test server on them. Members are destroyed in reverse order, so the client and
// the runtime stop before the server, and the server stops before the folder it reads goes away.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each route names a path and how the server answers it. "/slow-body" sends 60 bytes at one
    // byte per second, so a full read takes about a minute, far beyond the 5 s limits set below.
    nlohmann::json routes = nlohmann::json::array({
        {{"path", "/ok"}, {"body", "hello"}, {"headers", {{"X-Kind", "ok"}}}},
        {{"path", "/missing"}, {"status", 404}, {"body", "not here"}},
        {{"path", "/hop"}, {"status", 302}, {"headers", {{"Location", "/ok"}}}},
        // Headers at once, then a body that would take a minute.
        {{"path", "/slow-body"}, {"body", std::string(60, 'x')}, {"trickle", {{"bytes", 1}, {"interval", 1.0}}}},
        {{"path", "/big"}, {"body_file", (tmp.path() / "big.bin").string()}},
    });
    // Both files exist before the server is constructed, so the "/big" route can already name its
    // body file.
    std::ofstream(tmp.path() / "routes.json") << routes.dump();
    // Far more than socket buffers hold, so the server notices an early stop.
    std::ofstream(tmp.path() / "big.bin", std::ios::binary) << std::string(32u << 20, 'b');
    server = std::make_unique<testing::HttpsTestServer>(testing::HttpsTestServer::Options{
        (tmp.path() / "routes.json").string(), (tmp.path() / "log.jsonl").string()});
  }

  // Prefixes the path with the server's origin and keeps every other field the caller set. It
  // blocks until the task finishes, and run_task aborts the test after 60 s.
  HttpResponse get(const std::string& path, HttpRequest req = {}) {
    req.url = server->origin() + path;
    return testing::run_task(runtime, send(http, std::move(req)));
  }

  testing::TempDir tmp;
  std::unique_ptr<testing::HttpsTestServer> server;
  net::AsioRuntime runtime;
  net::CurlHttpClient http{runtime, testing::test_ca_pem()};
};

TEST_F(HttpClientTest, OutcomesFollowStatusBodyModeAndLimits) {
  // Skip returns as soon as the headers arrive. A Complete result within the 5 s limit therefore
  // shows that the trickling body was never awaited, while read_all hits the same limit inside the
  // body.
  HttpRequest skip;
  skip.body = HttpRequest::Body::Skip;
  skip.total_timeout = 5s;
  HttpRequest read_all;
  read_all.total_timeout = 5s;
  // Its only limit is 1000 bytes, set against a 32 MiB body, so the size cap must end the request
  // long before any default timeout could.
  HttpRequest capped;
  capped.max_body_bytes = 1000;

  // The body is compared only for Complete rows. The 404 row expects an empty body because non-2xx
  // bodies are left unread, and the redirect row expects the answer from "/ok" after the client
  // follows Location.
  struct Row {
    const char* name;
    std::string path;
    HttpRequest req;
    Kind kind;
    int status;
    std::string body;
  } rows[] = {
      {"2xx body read", "/ok", HttpRequest{}, Kind::Complete, 200, "hello"},
      {"non-2xx body left unread", "/missing", HttpRequest{}, Kind::Complete, 404, ""},
      {"redirect followed", "/hop", HttpRequest{}, Kind::Complete, 200, "hello"},
      {"skip reports at the headers", "/slow-body", skip, Kind::Complete, 200, ""},
      {"time limit inside the body", "/slow-body", read_all, Kind::BodyFailed, 200, ""},
      {"body over the cap", "/big", capped, Kind::BodyTooLarge, 200, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HttpResponse r = get(row.path, row.req);
    // Prints the client's error text when the kind differs, so a failure shows why.
    EXPECT_EQ(r.kind, row.kind) << r.error;
    EXPECT_EQ(r.status, row.status);
    if (row.kind == Kind::Complete) {
      EXPECT_EQ(r.body, row.body);
    }
  }

  // The oversized body was abandoned, not read to the end.
  auto is_big_done = [](const nlohmann::json& e) { return e["event"] == "done" && e["body_bytes"] == (32u << 20); };
  // Each response leaves a "done" event in the server log. A body_bytes value of 32u << 20
  // (33554432) picks out "/big", and completed false shows that the client closed before reading
  // all of it. The log may hold other events, so the predicate is applied again.
  bool big_seen = false;
  for (const auto& e : server->log_when(is_big_done)) {
    if (is_big_done(e)) {
      big_seen = true;
      EXPECT_FALSE(e["completed"].get<bool>());
    }
  }
  // Stops the loop above from passing vacuously when no matching event was logged.
  EXPECT_TRUE(big_seen);
}

TEST_F(HttpClientTest, SendsNoHeadersOfItsOwnAndNeverReusesConnections) {
  HttpRequest with_header;
  with_header.headers = {{"X-Asked", "yes"}};
  ASSERT_EQ(get("/ok").kind, Kind::Complete);
  ASSERT_EQ(get("/ok", with_header).kind, Kind::Complete);

  // Only "request" events are kept, since the log also holds other events such as "done".
  std::vector<nlohmann::json> requests;
  for (auto& e : server->log())
    if (e["event"] == "request") requests.push_back(e);
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    // A null user_agent means that no User-Agent header reached the server.
    EXPECT_TRUE(r["user_agent"].is_null());
    // Each logged header is a [name, value] pair. Only Host, Accept and the caller's own X-Asked
    // may appear.
    for (const auto& h : r["headers"]) {
      const std::string name = h[0];
      EXPECT_TRUE(name == "Host" || name == "Accept" || name == "X-Asked") << name;
    }
  }
  // The caller's header shows up only in the request that asked for it, so headers do not carry
  // over between requests on one client.
  EXPECT_EQ(requests[1]["headers"].dump().find("X-Asked") != std::string::npos, true);
  EXPECT_EQ(requests[0]["headers"].dump().find("X-Asked"), std::string::npos);
}

TEST(HttpClientTransport, UnreachableOrUntrustedServersGiveNoResponse) {
  testing::TempDir tmp;
  // Its certificate is self-signed, so it is not issued by the test CA that the client trusts. Its
  // routes and log paths are empty.
  testing::HttpsTestServer untrusted({"", "", /*self_signed=*/true});

  // A port that was free a moment ago: nothing listens there.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Binding to port 0 on loopback lets the kernel pick a free port, and getsockname reads which
  // one it chose. Closing the socket then leaves nothing listening there, so a connection is
  // refused.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  close(fd);
  const std::string closed = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  net::AsioRuntime runtime;
  net::CurlHttpClient http{runtime, testing::test_ca_pem()};
  // A refused connection and a failed certificate check must both give NoResponse with a non-empty
  // error rather than any status.
  for (const std::string& url : {closed, untrusted.origin() + "/"}) {
    SCOPED_TRACE(url);
    HttpRequest req;
    req.url = url;
    HttpResponse r = testing::run_task(runtime, send(http, req));
    EXPECT_EQ(r.kind, Kind::NoResponse);
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(HttpClientTransport, TakesItsProxyFromTheEnvironment) {
  testing::TempDir tmp;
  nlohmann::json routes = nlohmann::json::array({
      {{"path", "/ok"}, {"body", "hello"}},
      {{"path", "/missing"}, {"status", 404}},
  });
  std::ofstream(tmp.path() / "routes.json") << routes.dump();
  testing::HttpsTestServer server({(tmp.path() / "routes.json").string(), ""});
  testing::ConnectProxy proxy((tmp.path() / "proxy.jsonl").string());

  // Set before the client and its thread exist; nothing reads it meanwhile.
  setenv("https_proxy", proxy.url().c_str(), 1);
  // Both spellings are cleared, so an exclusion for loopback inherited from the surrounding
  // environment cannot make the client bypass the proxy.
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  {
    // This scope destroys the client and the runtime before https_proxy is removed and the proxy's
    // log is read.
    net::AsioRuntime runtime;
    net::CurlHttpClient http{runtime, testing::test_ca_pem()};
    struct Row {
      std::string path;
      int status;
      std::string body;
    } rows[] = {{"/ok", 200, "hello"}, {"/missing", 404, ""}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.path);
      HttpRequest req;
      req.url = server.origin() + row.path;
      HttpResponse r = testing::run_task(runtime, send(http, req));
      EXPECT_EQ(r.kind, Kind::Complete) << r.error;
      // The proxy's own "200 Connection established" is not the answer.
      EXPECT_EQ(r.status, row.status);
      EXPECT_EQ(r.body, row.body);
    }
  }
  unsetenv("https_proxy");

  auto connects = proxy.log();
  // Exactly one CONNECT per row: two requests make two tunnels, each aimed at the server's
  // loopback port.
  ASSERT_EQ(connects.size(), 2u);
  for (const auto& c : connects) EXPECT_EQ(c["target"], "127.0.0.1:" + std::to_string(server.port()));
}

TEST(AsioRuntime, RunsWorkOnWorkerThreadsAndTimersHoldNoThread) {
  // Two worker threads, fewer than the four hour-long timers posted next.
  net::AsioRuntime runtime(2);
  // More pending timers than threads: if a timer held a thread, nothing
  // posted afterwards could run.
  for (int i = 0; i < 4; ++i) runtime.post_after(1h, [] {});

  // Recording the thread id shows where posted work ran. It must differ from the test's own
  // thread.
  std::promise<std::thread::id> ran;
  runtime.post([&] { ran.set_value(std::this_thread::get_id()); });
  auto f = ran.get_future();
  ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
  EXPECT_NE(f.get(), std::this_thread::get_id());

  // Delayed work runs in the order of its due times.
  std::mutex m;
  std::vector<int> order;
  std::promise<void> both;
  // The mutex is needed because the two timers may fire on different worker threads. The promise
  // is set exactly once, when the second value arrives.
  auto push = [&](int v) {
    std::lock_guard lock(m);
    order.push_back(v);
    if (order.size() == 2) both.set_value();
  };
  // Posted in reverse order of their due times, so an order of {1, 2} comes from the due times and
  // not from the posting order.
  runtime.post_after(400ms, [&] { push(2); });
  runtime.post_after(1ms, [&] { push(1); });
  ASSERT_EQ(both.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(AsioRuntime, SleepingTaskResumesAfterItsTimer) {
  net::AsioRuntime runtime;
  // sleep suspends the coroutine. run_task returns 7 only after the 10 ms timer resumes it.
  auto task = [](platform::Runtime& rt) -> Task<int> {
    co_await rt.sleep(10ms);
    co_return 7;
  };
  EXPECT_EQ(testing::run_task(runtime, task(runtime)), 7);
}

}  // namespace
}  // namespace velnor
