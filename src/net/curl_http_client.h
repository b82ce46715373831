#pragma once
// The HTTP client on libcurl. Transfers run on one I/O thread of the client's
// own (curl multi), so no runtime worker ever blocks on the network; results
// are handed to the runtime.
#include <memory>
#include <string>

#include "platform/http_client.h"
#include "platform/runtime.h"

namespace velnor::net {

class CurlHttpClient final : public platform::HttpClient {
 public:
  // `extra_ca_pem` is trusted in addition to the system store (test and demo
  // builds); empty means the system store alone. `runtime` must outlive the
  // client.
  CurlHttpClient(platform::Runtime& runtime, std::string extra_ca_pem);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  void fetch(platform::HttpRequest request, std::function<void(platform::HttpResponse)> done) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velnor::net
