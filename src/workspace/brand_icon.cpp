#include "workspace/brand_icon.h"

#include <chrono>
#include <utility>

#include "bridge/tray_status.h"
#include "image/png.h"
#include "support/atomic_file.h"

namespace velnor {

namespace {

constexpr std::chrono::milliseconds kDownloadLimit{10000};

// The code becomes part of a file name; a separator or NUL would let a
// directory answer steer the write elsewhere.
bool usable_in_file_name(std::string_view code) {
  if (code.empty()) return false;
  for (char c : code)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

std::uint32_t read_be32(std::string_view b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// Refuses oversized images from the header alone, before the decoder
// allocates room for their pixels.
bool header_too_large(std::string_view bytes) {
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return false;
  return read_be32(bytes, 16) > kMaxBrandIconSide || read_be32(bytes, 20) > kMaxBrandIconSide;
}

}  // namespace

std::optional<std::filesystem::path> brand_icon_path(const DataFolder& data, std::string_view code) {
  if (!usable_in_file_name(code)) return std::nullopt;
  return data_path(data, "brand-icon-" + std::string(code) + ".png");
}

bool apply_brand_icon(AppContext& ctx, std::string_view png_bytes) {
  if (header_too_large(png_bytes)) return false;
  std::optional<RgbaImage> image = decode_png(png_bytes);
  if (!image) return false;
  if (image->width == 0 || image->height == 0 || image->width > kMaxBrandIconSide ||
      image->height > kMaxBrandIconSide)
    return false;
  if (auto window = ctx.shell.main_window()) window->set_icon(*image);
  ctx.state.brand_icon.set(std::move(*image));
  refresh_tray(ctx);
  return true;
}

Task<void> download_brand_icon(AppContext& ctx, url::Url icon_url,
                               std::optional<std::filesystem::path> cache_path) {
  platform::HttpRequest request;
  request.url = icon_url.href();
  request.total_timeout = kDownloadLimit;
  request.body = platform::HttpRequest::Body::IfSuccess;
  request.max_body_bytes = kMaxBrandIconBytes;
  platform::HttpResponse response = co_await ctx.http.request(std::move(request));

  if (response.kind != platform::HttpResponse::Kind::Complete) co_return;
  if (response.status < 200 || response.status > 299) co_return;
  if (response.body.size() > kMaxBrandIconBytes) co_return;
  if (!apply_brand_icon(ctx, response.body)) co_return;
  // The server's bytes as sent; a failed write only costs the next start
  // its early icon.
  if (cache_path) (void)write_file_atomic(*cache_path, response.body);
}

}  // namespace velnor
