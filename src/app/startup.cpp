#include "app/startup.h"
namespace velnor {
bool start_hidden(const std::vector<std::string>& args) { for (const auto& a : args) if (a == "--hidden") return true; return false; }
Status run_setup(AppContext&, const std::vector<std::string>&) { return Status::success(); }
}  // namespace velnor
