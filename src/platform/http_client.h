#pragma once
// HTTP client. Every request is a fresh connection with one total time limit;
// redirects are followed, TLS uses the system trust store (plus a build-time
// test anchor in test builds), the proxy comes from the environment.
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velnor::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;  // already serialized by our URL parser
  std::chrono::milliseconds total_timeout{10000};
  HttpHeaders headers;  // none of the program's own unless asked for
  enum class Body {
    IfSuccess,  // read the body only for a 2xx status
    Skip,       // report as soon as the headers are in
  } body = Body::IfSuccess;
  // Reading stops as soon as the body grows past this many bytes.
  std::size_t max_body_bytes = std::numeric_limits<std::size_t>::max();
};

struct HttpResponse {
  enum class Kind {
    ClientError,   // the client could not be created; `error` holds its text
    NoResponse,    // transport failure or time limit before the headers
    BodyFailed,    // headers arrived, the body did not (error, time limit)
    BodyTooLarge,  // headers arrived, body exceeded max_body_bytes
    Complete,      // headers arrived and, when requested, the whole body
  };
  Kind kind = Kind::NoResponse;
  int status = 0;
  HttpHeaders headers;
  std::string body;
  std::string error;  // the transport's own text, never shown to users
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Any thread. `done` runs exactly once, on a runtime worker thread, never
  // inline in this call.
  virtual void fetch(HttpRequest request, std::function<void(HttpResponse)> done) = 0;

  // Awaitable form for tasks.
  auto request(HttpRequest req) {
    struct Awaiter {
      HttpClient& client;
      HttpRequest req;
      std::optional<HttpResponse> result;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> h) {
        client.fetch(std::move(req), [this, h](HttpResponse r) {
          result = std::move(r);
          h.resume();
        });
      }
      HttpResponse await_resume() { return std::move(*result); }
    };
    return Awaiter{*this, std::move(req), std::nullopt};
  }
};

}  // namespace velnor::platform
