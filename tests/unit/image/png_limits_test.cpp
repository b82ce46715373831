// A PNG header may claim any size; decoding must refuse oversized images
// before it allocates their pixels, and still decode everything within bounds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "image/png.h"

namespace velnor {
namespace {

// Writes big-endian, the byte order PNG uses for chunk lengths and CRCs.
void put_u32(std::string& out, std::uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>(v >> shift));
}

// Chunk layout: data length, then the type and data, then a CRC-32 over the type and data only.
std::string chunk(const std::string& type, const std::string& data) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  put_u32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  return out;
}

// A well-formed header with only a sliver of image data: a few dozen bytes
// whatever size they claim.
std::string claimed_size_png(std::uint32_t w, std::uint32_t h) {
  std::string ihdr;
  put_u32(ihdr, w);
  put_u32(ihdr, h);
  // The trailing bytes are bit depth 8, colour type 6 (RGBA), then compression, filter and
  // interlace 0.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  // Only 64 zero bytes of pixel data, so the file stays under 100 bytes; refusing it must depend
  // on the header size alone, e.g. 16384 × 16384 × 4 bytes is 1 GiB.
  const std::string raw(64, '\0');
  uLongf len = compressBound(raw.size());
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  z.resize(len);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

std::string real_png(std::uint32_t w, std::uint32_t h) {
  RgbaImage img;
  img.width = w;
  img.height = h;
  // Widening to size_t before multiplying keeps w * h * 4 from overflowing 32 bits.
  img.pixels.assign(std::size_t{w} * h * 4, 0x7f);
  return *encode_png(img);
}

TEST(PngLimits, HugeClaimsAreRefusedBeforeAllocating) {
  // Each claim exceeds 4096 on one side, up to a width of 0x7fffffff with height 1.
  for (auto [w, h] : {std::pair{16384u, 16384u}, {4097u, 1u}, {1u, 4097u}, {0x7fffffffu, 1u}}) {
    const std::string png = claimed_size_png(w, h);
    ASSERT_LT(png.size(), 100u);
    EXPECT_FALSE(decode_png(png)) << w << "x" << h;
  }
}

// With no limit given, a side of exactly 4096 decodes and 4097 is refused in either direction.
TEST(PngLimits, DefaultLimitIs4096) {
  EXPECT_TRUE(decode_png(real_png(4096, 2)));
  EXPECT_FALSE(decode_png(real_png(4097, 2)));
  EXPECT_FALSE(decode_png(real_png(2, 4097)));
}

// The second argument to decode_png replaces the default limit; it is inclusive per side, and a
// decoded image holds w * h * 4 bytes.
TEST(PngLimits, SidesUpToTheLimitDecode) {
  struct Case {
    std::uint32_t w, h, max_side;
    bool decodes;
  } cases[] = {
      {4096, 1, 4096, true}, {1, 4096, 4096, true}, {1024, 1024, 1024, true},
      {1025, 16, 1024, false}, {16, 1025, 1024, false}, {1, 1, 1, true},
  };
  for (const auto& c : cases) {
    const auto img = decode_png(real_png(c.w, c.h), c.max_side);
    EXPECT_EQ(img.has_value(), c.decodes) << c.w << "x" << c.h << " max " << c.max_side;
    if (img) {
      EXPECT_EQ(img->pixels.size(), std::size_t{c.w} * c.h * 4);
    }
  }
}

}  // namespace
}  // namespace velnor
