#include "services/update.h"

#include "services/updater.h"

namespace velnor {

Task<UpdateOutcome> update_cycle(AppContext& ctx, bool first_cycle) {
  auto updater = updater::make_updater(ctx.settings);
  if (!updater) co_return UpdateOutcome::NoUpdate;

  updater::CheckResult found = co_await updater::check(ctx, *updater);
  switch (found.kind) {
    case updater::CheckResult::Kind::Failed:
      co_return UpdateOutcome::Failed;
    case updater::CheckResult::Kind::NoUpdate:
      co_return UpdateOutcome::NoUpdate;
    case updater::CheckResult::Kind::Available:
      break;
  }

  // An update found at launch goes in at once; later ones wait while the
  // user is typing in the window.
  if (!first_cycle) {
    if (auto window = ctx.shell.main_window(); window && window->has_focus().value_or(false))
      co_return UpdateOutcome::Postponed;
  }

  Status installed = co_await updater::download_and_install(ctx, *updater, std::move(found.release));
  co_return installed ? UpdateOutcome::Installed : UpdateOutcome::Failed;
}

Task<void> update_loop(AppContext& ctx) {
  bool first_cycle = true;
  for (;;) {
    const UpdateOutcome outcome = co_await update_cycle(ctx, first_cycle);
    // The shell ends the process after an installer launch; nothing more to do.
    if (outcome == UpdateOutcome::Installed) co_return;
    const bool retry_soon = outcome == UpdateOutcome::Failed || outcome == UpdateOutcome::Postponed;
    first_cycle = false;
    co_await ctx.runtime.sleep(retry_soon ? retry_delay : check_interval);
  }
}

}  // namespace velnor
