#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "support/rgba_image.h"

namespace velnor {

// Decodes PNG bytes to 8-bit RGBA; none for anything that is not a valid PNG.
std::optional<RgbaImage> decode_png(std::string_view bytes);

// Encodes RGBA as PNG; none on failure.
std::optional<std::string> encode_png(const RgbaImage& image);

}  // namespace velnor
