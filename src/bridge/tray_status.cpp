#include "bridge/tray_status.h"
namespace velnor {
std::string tray_tooltip_text(const std::optional<std::string>&, bool, std::uint32_t) { return "벨노르 메신저"; }
void paint_badge_dot(std::uint8_t*, std::uint32_t, std::uint32_t) {}
void refresh_tray(AppContext&) {}
void apply_unread_overlay(AppContext&, std::uint32_t) {}
void desktop_set_badge(AppContext& ctx, std::uint32_t count) { ctx.state.unread.set(count); }
void desktop_flash(AppContext&) {}
}  // namespace velnor
