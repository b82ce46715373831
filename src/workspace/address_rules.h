#pragma once
// How a workspace's addresses are checked and derived.
#include <optional>
#include <string>
#include <string_view>

#include "support/status.h"
#include "url/url.h"
#include "workspace/workspace.h"

namespace velnor {

inline constexpr const char* kBadAddressMessage = "회사 주소가 올바르지 않습니다.";
inline constexpr const char* kBadChatPathMessage = "메신저 경로가 올바르지 않습니다.";

// Checks baseUrl then chatPath; the first failure's message.
Status validate_workspace(const Workspace& ws);

// baseUrl with every trailing "/" removed; otherwise unchanged text.
std::string workspace_origin(std::string_view base_url);

// origin + chatPath, parsed; none when it does not parse.
std::optional<url::Url> messenger_url(const Workspace& ws);

// origin + "/login", the company's login page.
std::string login_page_address(const Workspace& ws);

// Same scheme, same host (or both none), same effective port.
bool same_origin(const url::Url& a, const url::Url& b);

}  // namespace velnor
