/*
 * Brings an existing main window forward, then re-applies the unread overlay from the stored
 * count.
 */
#include "app/main_window_ops.h"

#include "bridge/tray_status.h"

namespace velnor {

void show_main_window(AppContext& ctx) {
  auto window = ctx.shell.main_window();
  if (!window) return;
  window->unminimize();
  window->show();
  window->focus();
  const std::uint32_t unread = ctx.state.unread.get();
  apply_unread_overlay(ctx, unread);
}

}  // namespace velnor
