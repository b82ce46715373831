#include "services/autostart.h"
namespace velnor {
void enable_autostart_once(AppContext&) {}
void toggle_autostart(AppContext&) {}
}  // namespace velnor
