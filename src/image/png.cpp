/*
 * Converts between PNG bytes and RgbaImage through libpng's simplified png_image interface; each
 * function returns none on any failure.
 */
#include "image/png.h"

#include <png.h>

#include <cstring>

namespace velnor {

std::optional<RgbaImage> decode_png(std::string_view bytes, std::uint32_t max_side) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Reads only the header, which fills in width and height before any pixel memory is allocated.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // Setting the format after the header read makes libpng convert whatever the file holds into
  // 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > max_side || image.height > max_side) {
    // Once begin has succeeded, every early exit frees libpng's internal state.
    png_image_free(&image);
    return std::nullopt;
  }
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  // For RGBA this is width*height*4 bytes; at the 4096 limit that is 64 MiB.
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> encode_png(const RgbaImage& img) {
  if (img.width == 0 || img.height == 0 ||
      img.pixels.size() != static_cast<std::size_t>(img.width) * img.height * 4)
    return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width;
  image.height = img.height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // This first call, with a null buffer, only measures the encoded size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, img.pixels.data(), 0, nullptr))
    return std::nullopt;
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, img.pixels.data(), 0, nullptr))
    return std::nullopt;
  // Trims to the byte count the second call actually wrote.
  out.resize(size);
  return out;
}

}  // namespace velnor
