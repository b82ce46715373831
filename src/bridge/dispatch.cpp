#include "bridge/dispatch.h"
namespace velnor {
bool dispatch_command(AppContext&, std::string_view, std::string_view, ReplyFn) { return false; }
std::string truncate_chars(std::string_view text, std::size_t) { return std::string(text); }
}  // namespace velnor
