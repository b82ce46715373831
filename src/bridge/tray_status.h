#pragma once
// Unread count, login state and company name shown in the tray, the unread
// overlay of the window, and the attention request.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "support/rgba_image.h"

namespace velnor {

std::string tray_tooltip_text(const std::optional<std::string>& company_name, bool on_login_page,
                              std::uint32_t unread);

// Paints the red dot with its white ring into the upper-right corner.
void paint_badge_dot(std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
inline void paint_badge_dot(RgbaImage& img) { paint_badge_dot(img.pixels.data(), img.width, img.height); }

// Rebuilds tooltip and icon from AppState; does nothing before the tray exists.
void refresh_tray(AppContext& ctx);

// Sets the window's unread badge for `count` (0 clears it).
void apply_unread_overlay(AppContext& ctx, std::uint32_t count);

// Command bodies.
void desktop_set_badge(AppContext& ctx, std::uint32_t count);
void desktop_flash(AppContext& ctx);

}  // namespace velnor
