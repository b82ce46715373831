// The directory lookup over real HTTPS: every kind of answer a directory can
// give, and the request it is sent.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <variant>

#include <nlohmann/json.hpp>

#include "net/asio_runtime.h"
#include "net/curl_http_client.h"
#include "run_task.h"
#include "support/fakes.h"
#include "support/https_server.h"
#include "workspace/directory.h"

namespace velnor {
namespace {

constexpr const char* kPath = "/api/desktop/workspaces";

// The record has a null iconUrl, which describe shows as "<no icon>".
std::string record(const std::string& base_url) {
  return R"({"code":"acme","name":"에이씨엠이","baseUrl":")" + base_url +
         R"(","chatPath":"/chat-window","iconUrl":null})";
}

std::string closed_port_origin() {
  // Binding to port 0 on loopback gets a free port from the kernel; once the socket is closed, a
  // connection there is expected to fail.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

// A readable rendering of a LookupResult for comparisons.
std::string describe(const LookupResult& r) {
  // Found prints code, base URL and icon, not-found is a fixed word, and any other result prints
  // its message.
  if (auto* f = std::get_if<LookupFound>(&r))
    return "found:" + f->workspace.code + "|" + f->workspace.baseUrl + "|" +
           (f->workspace.iconUrl ? *f->workspace.iconUrl : "<no icon>");
  if (std::holds_alternative<LookupNotFound>(r)) return "not-found";
  return "failed:" + std::get<LookupFailed>(r).message;
}

TEST(DirectoryLookup, EveryAnswerMapsToItsOutcome) {
  testing::TempDir tmp;
  auto route = [](const std::string& code, nlohmann::json response) {
    response["path"] = kPath;
    response["query"] = "code=" + code;
    return response;
  };
  // Each route matches the path and the exact code query, so every row's code reaches its own
  // answer.
  nlohmann::json routes = nlohmann::json::array({
      route("gone", {{"status", 404}, {"body", "{\"code\":\"gone\"}"}}),
      route("empty", {{"body", "{}"}}),
      route("plainhttp", {{"body", record("http://corp.example")}}),
      route("trailing", {{"body", record("https://corp.example") + " x"}}),
      route("spaces", {{"body", record("https://corp.example") + " \r\n\t\n"}}),
      route("extra", {{"body", R"({"code":"acme2","name":"n","baseUrl":"https://corp.example/","chatPath":"/chat-window/x","extra":1})"}}),
      route("boom", {{"status", 500}, {"body", record("https://corp.example")}}),
      route("denied", {{"status", 403}}),
      // Headers at once, the body in pieces for longer than the limit.
      route("trickle", {{"body", record("https://corp.example")}, {"trickle", {{"bytes", 4}, {"interval", 0.5}}}}),
      route("silent", {{"silent", true}, {"silent_seconds", 30}}),
  });
  std::ofstream(tmp.path() / "routes.json") << routes.dump();
  testing::HttpsTestServer server({(tmp.path() / "routes.json").string(), (tmp.path() / "log.jsonl").string()});
  // No routes and a self-signed certificate outside the test CA, so the TLS handshake fails before
  // any request.
  testing::HttpsTestServer untrusted({"", "", /*self_signed=*/true});

  const std::string endpoint = server.origin() + kPath;
  const std::string no_connection = std::string("failed:") + kNoConnectionMessage;
  // Trailing text after the JSON is unreadable but trailing whitespace is fine; extra fields are
  // ignored and the base URL's trailing slash is kept; only 404 means not-found, and other
  // statuses report their code.
  const std::string unreadable = std::string("failed:") + kUnreadableAnswerMessage;
  struct Row {
    std::string endpoint, code, expected;
  } rows[] = {
      {endpoint, "gone", "not-found"},
      {endpoint, "empty", unreadable},
      {endpoint, "plainhttp", "failed:회사 주소가 올바르지 않습니다."},
      {endpoint, "trailing", unreadable},
      {endpoint, "spaces", "found:acme|https://corp.example|<no icon>"},
      {endpoint, "extra", "found:acme2|https://corp.example/|<no icon>"},
      {endpoint, "boom", "failed:서버 오류입니다 (500). 잠시 후 다시 시도하세요."},
      {endpoint, "denied", "failed:서버 오류입니다 (403). 잠시 후 다시 시도하세요."},
      {endpoint, "trickle", unreadable},
      {endpoint, "silent", no_connection},
      {closed_port_origin() + kPath, "acme", no_connection},
      {untrusted.origin() + kPath, "acme", no_connection},
  };

  net::AsioRuntime runtime;
  net::CurlHttpClient http{runtime, testing::test_ca_pem()};
  // All lookups at once: they share nothing, and the slow rows then cost
  // one time limit in total.
  std::vector<std::future<LookupResult>> pending;
  for (const Row& row : rows) {
    // Each thread gets its own copy of the row and shares the runtime and client by reference.
    pending.push_back(std::async(std::launch::async, [&, row] {
      return testing::run_task(runtime, fetch_workspace_at(http, row.endpoint, row.code));
    }));
  }
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].code + " at " + rows[i].endpoint);
    // get() waits for each lookup in row order.
    EXPECT_EQ(describe(pending[i].get()), rows[i].expected);
  }

  // What the directory saw: GET with the code in the query, nothing of ours
  // in the headers.
  int requests = 0;
  for (const auto& e : server.log()) {
    if (e["event"] != "request") continue;
    ++requests;
    EXPECT_EQ(e["method"], "GET");
    EXPECT_EQ(e["path"], kPath);
    // A null user_agent means no User-Agent header reached the server.
    EXPECT_TRUE(e["user_agent"].is_null());
  }
  // Only the ten routed rows reach this server: the closed port and the untrusted server never
  // produce a request here.
  EXPECT_EQ(requests, 10);
}

}  // namespace
}  // namespace velnor
