#include "bridge/toast.h"
namespace velnor {
std::string open_channel_script(std::int64_t) { return {}; }
void show_toast(AppContext&, const std::string&, const std::string&, std::optional<std::int64_t>) {}
void on_toast_activated(AppContext&, std::optional<std::int64_t>) {}
std::string toast_document(const std::string&, const std::string&, unsigned) { return {}; }
}  // namespace velnor
