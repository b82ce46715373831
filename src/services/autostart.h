#pragma once
#include "app/app_context.h"

namespace velnor {

// Registers start at log-on once per user ("autostart.init").
void enable_autostart_once(AppContext& ctx);

// The tray's check item: flips the registration, shows what is read back.
void toggle_autostart(AppContext& ctx);

}  // namespace velnor
