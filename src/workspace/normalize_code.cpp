#include "workspace/normalize_code.h"
namespace velnor {
std::optional<std::string> normalize_code(std::string_view) { return std::nullopt; }
}  // namespace velnor
