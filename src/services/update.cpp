#include "services/update.h"
namespace velnor {
Task<void> update_loop(AppContext&) { co_return; }
}  // namespace velnor
