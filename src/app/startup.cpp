/*
 * Runs first start-up in a fixed order: autostart, the saved workspace, the main window, a pending
 * browsing-data clear, the tray, then the reconnection and update tasks. Setup stops at the first
 * failing Status.
 */
#include "app/startup.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "services/autostart.h"
#include "services/update.h"
#include "support/atomic_file.h"
#include "tray/tray_menu.h"
#include "workspace/open_workspace.h"
#include "workspace/reconnect.h"
#include "workspace/workspace_store.h"

namespace velnor {

bool start_hidden(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--hidden") return true;
  return false;
}

void consume_browsing_data_clear(AppContext& ctx) {
  auto marker = ctx.data.path("clear-browsing.pending");
  if (!marker || !path_exists(*marker)) return;
  // The marker goes first, so a clearing that fails is not repeated forever;
  // a marker that cannot be removed keeps the data for the next attempt.
  std::error_code ec;
  // remove returns false when the marker vanished in between; in that case nothing is cleared
  // either.
  if (!std::filesystem::remove(*marker, ec) || ec) return;
  if (auto window = ctx.shell.main_window()) window->clear_browsing_data();
}

Status run_setup(AppContext& ctx, const std::vector<std::string>& args) {
  enable_autostart_once(ctx);
  const bool hidden = start_hidden(args);

  std::optional<Workspace> saved = load_workspace(ctx.data);
  platform::MainWindowSpec spec;
  spec.label = "main";
  spec.title = ctx.settings.identity.product_name;
  spec.user_agent_suffix = "VelnorDesktop/" + ctx.settings.identity.version;
  if (saved) {
    // A saved workspace that cannot be applied ends setup before any window exists.
    if (Status applied = apply_workspace(ctx, *saved); !applied) return applied;
    spec.initial_page = "index.html?connecting=1";
    // Only a saved workspace lets --hidden take effect; without one the window is shown regardless
    // of the arguments.
    spec.visible = !hidden;
  } else {
    spec.initial_page = "index.html";
    spec.visible = true;
  }

  if (Status made = ctx.shell.create_main_window(spec); !made) return made;
  // Runs after the window is created because the clear goes through the main window.
  consume_browsing_data_clear(ctx);
  if (Status tray = build_tray(ctx); !tray) return tray;

  if (saved) ctx.runtime.spawn(reconnect_saved_workspace(ctx, *saved));
  ctx.runtime.spawn(update_loop(ctx));
  return Status::success();
}

}  // namespace velnor
