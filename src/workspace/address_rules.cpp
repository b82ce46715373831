#include "workspace/address_rules.h"
namespace velnor {
Status validate_workspace(const Workspace&) { return Status::failure(kBadAddressMessage); }
std::string workspace_origin(std::string_view b) { return std::string(b); }
std::optional<url::Url> messenger_url(const Workspace&) { return std::nullopt; }
std::string login_page_address(const Workspace& ws) { return ws.baseUrl + "/login"; }
bool same_origin(const url::Url&, const url::Url&) { return false; }
}  // namespace velnor
