/*
 * Keeps the tray tooltip, the tray icon and the window's unread overlay in line with the unread
 * count, login state and workspace name held in AppState. desktop_set_badge stores the count, then
 * refresh_tray reads each state value under its own lock, builds the tooltip, and shows either the
 * stored brand icon, with a dot when attention is needed, or an embedded default image.
 * apply_unread_overlay picks an embedded badge image by count. Embedded images are decoded from
 * PNG again on every call.
 */
#include "bridge/tray_status.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "image/png.h"
#include "support/embedded.h"

namespace velnor {
namespace {

constexpr std::string_view kProductName = "벨노르 메신저";

// None when the asset is absent or its bytes do not decode as PNG.
std::optional<RgbaImage> decode_embedded(std::string_view name) {
  auto bytes = embedded::find(name);
  if (!bytes) return std::nullopt;
  return decode_png(*bytes);
}

}  // namespace

std::string tray_tooltip_text(const std::optional<std::string>& company_name, bool on_login_page,
                              std::uint32_t unread) {
  std::string text(kProductName);
  if (company_name) {
    text += " \u2014 ";
    text += *company_name;
  }
  // The login hint wins over the count: an unread number is meaningless
  // while the messenger cannot show the messages.
  if (on_login_page) {
    text += " (로그인 필요)";
  } else if (unread > 0) {
    text += " (안읽음 " + std::to_string(unread) + ")";
  }
  return text;
}

void paint_badge_dot(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  if (rgba == nullptr || width == 0 || height == 0) return;
  // Single precision throughout, so that edge pixels land exactly where the
  // reference painting puts them.
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Worked example for 32×32: r = 7.04, centre (23.96, 8.04), ring radius 7.04 + max(1.28, 1) =
  // 8.32.
  const float r = std::min(w, h) * 0.22f;
  const float cx = w - r - 1.0f;
  const float cy = r + 1.0f;
  const float ring = r + std::max(w * 0.04f, 1.0f);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Distances are measured from pixel centres; pixels beyond the ring are left as they are, so
    // the icon shows around the dot.
    const float dy = static_cast<float>(y) + 0.5f - cy;
    for (std::uint32_t x = 0; x < width; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float d = std::sqrt(dx * dx + dy * dy);
      // The buffer must hold width*height*4 tightly packed bytes; refresh_tray checks this for the
      // brand icon before painting.
      std::uint8_t* p = rgba + (static_cast<std::size_t>(y) * width + x) * 4;
      if (d <= r) {
        p[0] = 239, p[1] = 68, p[2] = 68, p[3] = 255;
      } else if (d <= ring) {
        p[0] = 255, p[1] = 255, p[2] = 255, p[3] = 255;
      }
    }
  }
}

void refresh_tray(AppContext& ctx) {
  // One lock at a time, never held across the tray calls below.
  const std::uint32_t unread = ctx.state.unread.get();
  const bool on_login_page = ctx.state.on_login_page.get();
  // Only the name is copied out while the workspace lock is held.
  const std::optional<std::string> name = ctx.state.workspace.with(
      [](const std::optional<Workspace>& ws) -> std::optional<std::string> {
        if (!ws) return std::nullopt;
        return ws->name;
      });
  const std::string text = tray_tooltip_text(name, on_login_page, unread);

  const std::shared_ptr<platform::TrayIcon> tray = ctx.state.tray.get();
  if (!tray) return;
  tray->set_tooltip(text);

  const bool needs_attention = unread > 0 || on_login_page;
  // brand is a local copy, so the dot painted into it never reaches the stored icon and a later
  // refresh without attention starts from the clean image.
  std::optional<BrandIcon> brand = ctx.state.brand_icon.get();
  // A brand icon whose pixel buffer does not match its stated size falls through to the embedded
  // images.
  if (brand && brand->width > 0 && brand->height > 0 &&
      brand->pixels.size() == static_cast<std::size_t>(brand->width) * brand->height * 4) {
    if (needs_attention) paint_badge_dot(*brand);
    tray->set_icon(*brand);
    return;
  }
  auto image = decode_embedded(needs_attention ? "tray/default_tray_image_dot.png"
                                               : "tray/default_tray_image.png");
  if (image) tray->set_icon(*image);
}

void apply_unread_overlay(AppContext& ctx, std::uint32_t count) {
  auto window = ctx.shell.main_window();
  if (!window) return;
  if (count == 0) {
    window->set_unread_overlay(0, nullptr);
    return;
  }
  // Counts above 10 share one image: 37 loads badge_10.png, yet 37 is still passed along.
  const std::uint32_t entry = std::min<std::uint32_t>(count, 10);
  auto badge = decode_embedded("badges/badge_" + std::to_string(entry) + ".png");
  // A missing badge image clears the overlay instead of leaving an older one in place.
  if (!badge) {
    window->set_unread_overlay(0, nullptr);
    return;
  }
  // The launcher shows the number itself, so the count travels with the image.
  window->set_unread_overlay(count, &*badge);
}

void desktop_set_badge(AppContext& ctx, std::uint32_t count) {
  // refresh_tray reads the count from state, so it has to be stored first.
  ctx.state.unread.set(count);
  refresh_tray(ctx);
  apply_unread_overlay(ctx, count);
}

void desktop_flash(AppContext& ctx) {
  auto window = ctx.shell.main_window();
  if (!window) return;
  // An unknown focus state counts as unfocused, so attention is requested.
  const std::optional<bool> focused = window->has_focus();
  if (focused.value_or(false)) return;
  window->request_attention();
}

}  // namespace velnor
