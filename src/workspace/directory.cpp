/*
 * Looks a company code up at a directory endpoint over HTTP and reduces the answer to one of three
 * outcomes: found with a validated Workspace, not found on a 404, or failed with a message for the
 * page. fetch_workspace only supplies the configured endpoint to fetch_workspace_at, which builds
 * the request, maps transport kinds and status codes to messages, then reads and validates the
 * JSON record.
 */
#include "workspace/directory.h"

#include <chrono>
#include <utility>

#include "url/url.h"
#include "workspace/address_rules.h"
#include "workspace/workspace_json.h"

namespace velnor {

namespace {
constexpr std::chrono::milliseconds kLookupLimit{10000};
}  // namespace

std::string server_error_message(int status) {
  return "서버 오류입니다 (" + std::to_string(status) + "). 잠시 후 다시 시도하세요.";
}

Task<LookupResult> fetch_workspace_at(platform::HttpClient& http, std::string endpoint,
                                      std::string code) {
  // The URL parser percent-encodes what the query needs; the code itself is
  // passed on exactly as the caller prepared it.
  auto address = url::Url::parse(endpoint + "?code=" + code);
  // An address that does not parse is shown to the user as a connection failure.
  if (!address) co_return LookupFailed{kNoConnectionMessage};

  platform::HttpRequest request;
  request.url = address->href();
  request.total_timeout = kLookupLimit;
  request.body = platform::HttpRequest::Body::IfSuccess;
  platform::HttpResponse response = co_await http.request(std::move(request));

  using Kind = platform::HttpResponse::Kind;
  if (response.kind == Kind::ClientError) co_return LookupFailed{response.error};
  if (response.kind == Kind::NoResponse) co_return LookupFailed{kNoConnectionMessage};
  // Checked after the transport failures and before the 2xx test, so a 404 means an unknown code
  // rather than a server error.
  if (response.status == 404) co_return LookupNotFound{};
  if (response.status < 200 || response.status > 299)
    co_return LookupFailed{server_error_message(response.status)};
  // A 2xx status with any kind other than Complete is reported as unreadable, not as a connection
  // failure.
  if (response.kind != Kind::Complete) co_return LookupFailed{kUnreadableAnswerMessage};

  std::optional<Workspace> ws = parse_workspace_json(response.body);
  if (!ws) co_return LookupFailed{kUnreadableAnswerMessage};
  // A record that parses but breaks the address rules fails with validate_workspace's own message.
  if (Status valid = validate_workspace(*ws); !valid) co_return LookupFailed{valid.error()};
  co_return LookupFound{std::move(*ws)};
}

Task<LookupResult> fetch_workspace(AppContext& ctx, std::string code) {
  co_return co_await fetch_workspace_at(ctx.http, ctx.settings.directory_endpoint, std::move(code));
}

}  // namespace velnor
