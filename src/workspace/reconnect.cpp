/*
 * At start, keeps looking the saved company code up in the directory until an outcome ends the
 * loop. A found record is saved when it differs, then applied and opened. Not found deletes the
 * saved workspace and shows the local page with gone=1. Any other failure, from the second attempt
 * on, probes the company's login page and, if it answers, opens the saved record unchanged.
 */
#include "workspace/reconnect.h"

#include <algorithm>
#include <chrono>
#include <variant>

#include "url/url.h"
#include "workspace/address_rules.h"
#include "workspace/directory.h"
#include "workspace/open_workspace.h"
#include "workspace/workspace_store.h"

namespace velnor {

namespace {
constexpr std::chrono::seconds kFirstWait{2};
constexpr std::chrono::seconds kLongestWait{60};
constexpr std::chrono::milliseconds kProbeLimit{8000};
}  // namespace

Task<void> reconnect_saved_workspace(AppContext& ctx, Workspace saved) {
  std::chrono::seconds delay = kFirstWait;
  for (int attempt = 1;; ++attempt) {
    // The saved code exactly as stored: it was accepted once already.
    LookupResult lookup = co_await fetch_workspace(ctx, saved.code);

    if (auto* found = std::get_if<LookupFound>(&lookup)) {
      const Workspace& fresh = found->workspace;
      // A failed save is ignored; the fresh record is still applied for this run.
      if (!(fresh == saved)) (void)save_workspace(ctx.data, fresh);
      // If applying fails, control falls through to the wait and the lookup is retried.
      if (apply_workspace(ctx, fresh)) {
        open_messenger(ctx, fresh);
        co_return;
      }
    } else if (std::holds_alternative<LookupNotFound>(lookup)) {
      delete_workspace(ctx.data, ctx.state);
      if (auto window = ctx.shell.main_window()) {
        if (auto gone = url::Url::parse(ctx.shell.local_asset_origin() + "/" + "index.html?gone=1"))
          window->navigate(gone->href());
      }
      co_return;
    } else if (attempt > 1) {
      // The directory may be down while the company's own server is fine.
      if (co_await probe_login_page(ctx, saved) && apply_workspace(ctx, saved)) {
        open_messenger(ctx, saved);
        co_return;
      }
    }

    co_await ctx.runtime.sleep(delay);
    // Waits run 2, 4, 8, 16, 32, then 60 s for every later attempt.
    delay = std::min(delay * 2, kLongestWait);
  }
}

Task<bool> probe_login_page(AppContext& ctx, const Workspace& saved) {
  auto address = url::Url::parse(login_page_address(saved));
  if (!address) co_return false;
  platform::HttpRequest request;
  request.url = address->href();
  request.total_timeout = kProbeLimit;
  request.body = platform::HttpRequest::Body::Skip;
  platform::HttpResponse response = co_await ctx.http.request(std::move(request));
  using Kind = platform::HttpResponse::Kind;
  // Any response counts as reachable, a 404 or 500 included; only NoResponse and ClientError count
  // as down.
  co_return response.kind != Kind::NoResponse && response.kind != Kind::ClientError;
}

}  // namespace velnor
