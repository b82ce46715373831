#pragma once
#include <cstdint>
#include <vector>

namespace velnor {

// 8-bit RGBA, rows top to bottom, width * height * 4 bytes.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace velnor
