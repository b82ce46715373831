#include "workspace/address_rules.h"

namespace velnor {

Status validate_workspace(const Workspace& ws) {
  auto base = url::Url::parse(ws.baseUrl);
  if (!base || base->scheme() != "https" || !base->has_host() || base->path() != "/")
    return Status::failure(kBadAddressMessage);
  // The messenger page is origin + chatPath by plain concatenation; after a
  // query or fragment the chatPath would land inside it, the page would load
  // as "/" and the navigation rules would send it back to the messenger page
  // forever. No real company root carries either.
  if (base->query() || base->fragment()) return Status::failure(kBadAddressMessage);

  constexpr std::string_view kChatPrefix = "/chat-window";
  if (!std::string_view(ws.chatPath).starts_with(kChatPrefix))
    return Status::failure(kBadChatPathMessage);
  return Status::success();
}

std::string workspace_origin(std::string_view base_url) {
  const auto end = base_url.find_last_not_of('/');
  return std::string(base_url.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

std::optional<url::Url> messenger_url(const Workspace& ws) {
  return url::Url::parse(workspace_origin(ws.baseUrl) + ws.chatPath);
}

std::string login_page_address(const Workspace& ws) {
  return workspace_origin(ws.baseUrl) + "/login";
}

bool same_origin(const url::Url& a, const url::Url& b) {
  if (a.scheme() != b.scheme()) return false;
  if (a.has_host() != b.has_host() || a.host() != b.host()) return false;
  return a.effective_port() == b.effective_port();
}

}  // namespace velnor
