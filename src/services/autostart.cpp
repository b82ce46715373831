#include "services/autostart.h"

namespace velnor {

void enable_autostart_once(AppContext& ctx) {
  // Only the very first run registers; a registration the user removed
  // later is never brought back.
  if (mark_once(ctx.data, "autostart.init")) (void)ctx.autostart.enable();
}

void toggle_autostart(AppContext& ctx) {
  const bool current = ctx.autostart.is_enabled().value_or(false);
  bool target;
  if (current) {
    (void)ctx.autostart.disable();
    target = false;
  } else {
    (void)ctx.autostart.enable();
    target = true;
  }
  // The mark shows what the facility reports now, not what was clicked.
  const bool now = ctx.autostart.is_enabled().value_or(target);
  if (auto tray = ctx.state.tray.get()) tray->set_checked("autostart", now);
}

}  // namespace velnor
