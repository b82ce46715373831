// PNG decoding of untrusted bytes (brand icons come from company servers).
// Each input is decoded as given and once more with every chunk CRC made
// right, so that mutations get past the CRC check into the chunk readers.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/png.h"

namespace {

std::string with_fixed_crcs(std::string png) {
  std::size_t at = 8;  // after the signature
  while (at + 12 <= png.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data()) + at;
    const std::size_t len = (std::size_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    if (len > png.size() - at - 12) break;
    const auto crc = crc32(0, p + 4, static_cast<uInt>(len + 4));
    auto* c = reinterpret_cast<unsigned char*>(png.data()) + at + 8 + len;
    c[0] = static_cast<unsigned char>(crc >> 24);
    c[1] = static_cast<unsigned char>(crc >> 16);
    c[2] = static_cast<unsigned char>(crc >> 8);
    c[3] = static_cast<unsigned char>(crc);
    at += len + 12;
  }
  return png;
}

void check(std::string_view bytes) {
  const auto img = velnor::decode_png(bytes);
  if (!img) return;
  // Everything downstream trusts width * height * 4 == pixels.size().
  if (img->width == 0 || img->height == 0 ||
      img->pixels.size() != std::size_t{img->width} * img->height * 4) {
    std::abort();
  }
  // A decoded image must survive an encode/decode round trip unchanged.
  if (std::size_t{img->width} * img->height <= 256 * 256) {
    const auto png = velnor::encode_png(*img);
    if (!png) std::abort();
    const auto back = velnor::decode_png(*png);
    if (!back || !(*back == *img)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  check(raw);
  const std::string fixed = with_fixed_crcs(raw);
  if (fixed != raw) check(fixed);
  return 0;
}
