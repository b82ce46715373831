/*
 * Decides which addresses the main web view may load. decide_navigation allows embedded assets,
 * about:blank and the listed messenger paths on the saved workspace's origin, and tracks whether
 * the login page is showing. It turns the workspace root into a deferred messenger open and passes
 * every other parsed address to open_external. open_external hands only http, https, mailto and
 * tel addresses to the desktop.
 */
#include "policy/navigation_policy.h"

#include <algorithm>
#include <optional>

#include "bridge/tray_status.h"
#include "url/url.h"
#include "workspace/address_rules.h"
#include "workspace/open_workspace.h"

namespace velnor {
namespace {

const std::vector<std::string_view> kMessengerPaths = {"/chat-window", "/login",
                                                       "/account/change-password"};
const std::vector<std::string_view> kLoginPaths = {"/login"};
constexpr std::string_view kExternalSchemes[] = {"https", "http", "mailto", "tel"};

// Either test is enough: an equal scheme alone, or an equal host when the address has one. An
// origin text that does not parse matches nothing.
bool is_local_asset(const url::Url& u, std::string_view local_asset_origin) {
  auto local = url::Url::parse(local_asset_origin);
  if (!local) return false;
  return u.scheme() == local->scheme() || (u.has_host() && u.host() == local->host());
}

}  // namespace

// An entry matches exactly or when followed by '/'. With "/login", both "/login" and "/login/step"
// match, but "/loginx" does not.
bool matches_path_list(std::string_view path, const std::vector<std::string_view>& list) {
  for (std::string_view e : list) {
    if (path == e) return true;
    if (path.size() > e.size() && path.substr(0, e.size()) == e && path[e.size()] == '/') return true;
  }
  return false;
}

bool decide_navigation(AppContext& ctx, std::string_view url_text) {
  auto u = url::Url::parse(url_text);
  // Engines only hand over addresses they parsed themselves; one our parser
  // rejects is not shown rather than guessed at.
  if (!u) return false;
  if (is_local_asset(*u, ctx.shell.local_asset_origin())) return true;
  if (u->href() == "about:blank") return true;

  if (std::optional<Workspace> ws = ctx.state.workspace.get()) {
    auto base = url::Url::parse(ws->baseUrl);
    if (base && same_origin(*base, *u)) {
      const std::string path = u->path();
      if (matches_path_list(path, kMessengerPaths)) {
        const bool login = matches_path_list(path, kLoginPaths);
        // The tray is refreshed only when the login state flips, not on every allowed messenger
        // navigation.
        const bool was = ctx.state.on_login_page.exchange(login);
        if (was != login) refresh_tray(ctx);
        return true;
      }
      if (path == "/") {
        // Not inline: the redirect starts its own navigation once this
        // decision has returned.
        AppContext* app = &ctx;
        ctx.runtime.post([app, record = std::move(*ws)] { open_messenger(*app, record); });
        return false;
      }
    }
  }
  // Foreign origins and unlisted same-origin paths are always refused in the view. Only addresses
  // with the four allowed schemes actually reach the desktop.
  open_external(ctx, u->href());
  return false;
}

bool decide_new_window(AppContext& ctx, std::string_view url_text) {
  open_external(ctx, url_text);
  return false;
}

void open_external(AppContext& ctx, std::string_view url_text) {
  auto u = url::Url::parse(url_text);
  if (!u) return;
  const std::string scheme = u->scheme();
  if (std::find(std::begin(kExternalSchemes), std::end(kExternalSchemes), scheme) ==
      std::end(kExternalSchemes))
    return;
  (void)ctx.url_opener.open(u->href());
}

}  // namespace velnor
