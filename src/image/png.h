#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/rgba_image.h"

namespace velnor {

// Decodes PNG bytes to 8-bit RGBA; none for anything that is not a valid PNG
// or whose width or height exceeds `max_side`. The header is checked before
// the pixel buffer is allocated: a tiny file may claim a huge image, and the
// default keeps that buffer within 64 MiB.
std::optional<RgbaImage> decode_png(std::string_view bytes, std::uint32_t max_side = 4096);

// Encodes RGBA as PNG; none on failure.
std::optional<std::string> encode_png(const RgbaImage& image);

}  // namespace velnor
