#include "workspace/open_workspace.h"

#include <optional>
#include <utility>
#include <variant>

#include "bridge/tray_status.h"
#include "config/permissions.h"
#include "support/atomic_file.h"
#include "workspace/address_rules.h"
#include "workspace/brand_icon.h"
#include "workspace/directory.h"
#include "workspace/normalize_code.h"
#include "workspace/workspace_store.h"

namespace velnor {

namespace {

// Adds the origin to the granted set; the set's new size when it was not
// there yet.
std::optional<std::size_t> remember_origin(AppState& state, const std::string& origin) {
  return state.granted_origins.with([&](std::set<std::string>& origins) -> std::optional<std::size_t> {
    if (!origins.insert(origin).second) return std::nullopt;
    return origins.size();
  });
}

}  // namespace

Task<Expected<std::string>> open_workspace(AppContext& ctx, std::string typed_code) {
  using Result = Expected<std::string>;
  std::optional<std::string> code = normalize_code(typed_code);
  if (!code) co_return Result::failure(kCheckCodeMessage);

  LookupResult lookup = co_await fetch_workspace(ctx, std::move(*code));
  if (std::holds_alternative<LookupNotFound>(lookup)) co_return Result::failure(kCheckCodeMessage);
  if (auto* failed = std::get_if<LookupFailed>(&lookup)) co_return Result::failure(failed->message);
  // The directory's record wins over what was typed, its code included.
  const Workspace ws = std::get<LookupFound>(std::move(lookup)).workspace;

  if (Status saved = save_workspace(ctx.data, ws); !saved) co_return Result::failure(saved.error());
  if (Status applied = apply_workspace(ctx, ws); !applied) co_return Result::failure(applied.error());
  open_messenger(ctx, ws);
  co_return ws.name;
}

Status apply_workspace(AppContext& ctx, const Workspace& ws) {
  ctx.state.workspace.set(ws);

  // Origins are compared as text, so letter-case variants are granted apart.
  const std::string origin = workspace_origin(ws.baseUrl);
  if (std::optional<std::size_t> n = remember_origin(ctx.state, origin))
    ctx.capabilities.add(messenger_capability(*n, origin));

  refresh_tray(ctx);

  const std::optional<std::filesystem::path> cache = brand_icon_path(ctx.data, ws.code);
  if (cache) {
    // A cache file larger than any icon we would have stored is not ours.
    if (std::optional<std::string> bytes = read_file(*cache, kMaxBrandIconBytes))
      (void)apply_brand_icon(ctx, *bytes);
  }

  if (ws.iconUrl) {
    std::optional<url::Url> icon = url::Url::parse(*ws.iconUrl);
    std::optional<url::Url> base = url::Url::parse(ws.baseUrl);
    if (icon && base && icon->scheme() == "https" && same_origin(*icon, *base))
      ctx.runtime.spawn(download_brand_icon(ctx, std::move(*icon), cache));
  }
  return Status::success();
}

void open_messenger(AppContext& ctx, const Workspace& ws) {
  std::shared_ptr<platform::MainWindow> window = ctx.shell.main_window();
  if (!window) return;
  std::optional<url::Url> address = messenger_url(ws);
  if (!address) return;
  window->navigate(address->href());
}

}  // namespace velnor
