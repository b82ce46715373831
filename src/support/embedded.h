#pragma once
// Files built into the binary: the code page ("index.html", "logo.png") and
// the images under assets/ ("tray/default_tray_image.png", "badges/badge_1.png", ...).
#include <optional>
#include <string_view>

namespace velnor::embedded {

std::optional<std::string_view> find(std::string_view name);

}  // namespace velnor::embedded
