#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velnor {

// Trims Unicode White_Space, applies the full lower-case mapping, then
// accepts 1 to 32 bytes of 0-9, a-z and "-".
std::optional<std::string> normalize_code(std::string_view typed);

}  // namespace velnor
