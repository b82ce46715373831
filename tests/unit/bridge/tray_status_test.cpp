/*
 * Tests the tray and badge logic. It checks the tooltip text for each company, login and unread
 * combination, and the exact pixels where a badge dot is painted. It also checks how refresh_tray
 * picks the plain, dotted or brand icon from the app state, which badge the unread overlay uses
 * for a count, and the order in which desktop_set_badge and desktop_flash act on the fakes.
 * Expected images are decoded from embedded PNG assets.
 */
#include "bridge/tray_status.h"

#include <gtest/gtest.h>

#include <limits>

#include "image/png.h"
#include "support/embedded.h"
#include "support/fakes.h"

namespace velnor {
namespace {

// Failures are recorded as non-fatal and name the asset. An empty image is returned instead, so
// the later comparisons fail rather than crash.
RgbaImage embedded_image(const std::string& name) {
  auto bytes = embedded::find(name);
  EXPECT_TRUE(bytes) << name;
  auto img = bytes ? decode_png(*bytes) : std::nullopt;
  EXPECT_TRUE(img) << name;
  return img.value_or(RgbaImage{});
}

// Every pixel is set to (10, 20, 30, 40), so any pixel the badge painter leaves alone can still be
// told apart. The size is computed in size_t, so w * h * 4 cannot overflow 32 bits.
RgbaImage filled(std::uint32_t w, std::uint32_t h) {
  RgbaImage img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
    img.pixels[i] = 10, img.pixels[i + 1] = 20, img.pixels[i + 2] = 30, img.pixels[i + 3] = 40;
  }
  return img;
}

Workspace hanbit() { return Workspace{"hanbit", "한빛", "https://chat.hanbit.example", "/chat-window", {}}; }

// The login case wins over unread: with 3 unread and login needed, only the login note appears. An
// empty company still adds the separator, and the largest uint32 count is printed in full.
TEST(TrayTooltip, ComposesCompanyLoginAndUnread) {
  struct Case {
    std::optional<std::string> company;
    bool login;
    std::uint32_t unread;
    std::string want;
  } cases[] = {
      {std::nullopt, false, 0, "벨노르 메신저"},
      {"한빛", false, 0, "벨노르 메신저 — 한빛"},
      {"한빛", false, 3, "벨노르 메신저 — 한빛 (안읽음 3)"},
      {"한빛", true, 3, "벨노르 메신저 — 한빛 (로그인 필요)"},
      {std::nullopt, false, 12, "벨노르 메신저 (안읽음 12)"},
      {std::nullopt, true, 0, "벨노르 메신저 (로그인 필요)"},
      {"A", false, 4294967295u, "벨노르 메신저 — A (안읽음 4294967295)"},
      {"", false, 0, "벨노르 메신저 — "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tray_tooltip_text(c.company, c.login, c.unread), c.want)
        << c.company.value_or("<none>") << " " << c.login << " " << c.unread;
}

// Each case checks one pixel after painting. On 64x64, (62,15) is red but (63,15) is white, and
// (48,31) is white but (48,32) is unchanged. A 1x1 image becomes one white pixel.
TEST(BadgeDot, PaintsRedDiscAndWhiteRingAtTheWorkedPixels) {
  enum Want { Red, White, Unchanged };
  struct Case {
    std::uint32_t w, h, x, y;
    Want want;
  } cases[] = {
      {64, 64, 48, 15, Red},      {64, 64, 62, 15, Red},       {64, 64, 63, 15, White},
      {64, 64, 48, 31, White},    {64, 64, 48, 32, Unchanged}, {64, 64, 0, 63, Unchanged},
      {1, 1, 0, 0, White},        {200, 100, 177, 23, Red},    {200, 100, 199, 23, White},
      {200, 100, 0, 99, Unchanged},
      // Edge pixels where double precision would decide the other way.
      {608, 608, 604, 160, White}, {731, 731, 681, 8, White}, {953, 953, 536, 250, Red},
  };
  for (const auto& c : cases) {
    RgbaImage img = filled(c.w, c.h);
    paint_badge_dot(img);
    // Byte offset is (y * w + x) * 4. For 64x64 at (48,15) that is (15 * 64 + 48) * 4 = 4032.
    const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(c.y) * c.w + c.x) * 4];
    std::array<std::uint8_t, 4> got{p[0], p[1], p[2], p[3]};
    std::array<std::uint8_t, 4> want = c.want == Red     ? std::array<std::uint8_t, 4>{239, 68, 68, 255}
                                       : c.want == White ? std::array<std::uint8_t, 4>{255, 255, 255, 255}
                                                         : std::array<std::uint8_t, 4>{10, 20, 30, 40};
    EXPECT_EQ(got, want) << c.w << "x" << c.h << " at (" << c.x << "," << c.y << ")";
  }
}

// A null buffer with zero size and a 5x0 image must both leave the pixels untouched. The second
// case must not grow the empty buffer.
TEST(BadgeDot, EmptyImagesAreLeftAlone) {
  paint_badge_dot(nullptr, 0, 0);
  RgbaImage wide = filled(5, 0);
  paint_badge_dot(wide);
  EXPECT_TRUE(wide.pixels.empty());
}

// state.tray is unset here, so refresh_tray has nothing to update and must not set one.
TEST(RefreshTray, DoesNothingBeforeTheTrayExists) {
  testing::TestApp app;
  app.state.unread.set(3);
  refresh_tray(app.ctx);  // must not crash or build anything
  EXPECT_FALSE(app.state.tray.get());
}

// Per these cases the dot appears when unread is above 0 or login is needed. A stored brand icon
// replaces the default icon in both its plain and dotted forms.
TEST(RefreshTray, TooltipAndIconFollowTheState) {
  const RgbaImage plain = embedded_image("tray/default_tray_image.png");
  const RgbaImage dotted = embedded_image("tray/default_tray_image_dot.png");
  // The two embedded icons must differ, or the icon comparisons below could not tell plain from
  // dotted.
  ASSERT_NE(plain, dotted);
  RgbaImage brand = filled(200, 100);
  RgbaImage brand_dotted = brand;
  // The expected dotted brand icon is painted on a copy, just as refresh_tray must do.
  paint_badge_dot(brand_dotted);

  struct Case {
    bool company, login, with_brand;
    std::uint32_t unread;
    std::string tooltip;
    const RgbaImage* icon;
  } cases[] = {
      {false, false, false, 0, "벨노르 메신저", &plain},
      {true, false, false, 1, "벨노르 메신저 — 한빛 (안읽음 1)", &dotted},
      {true, true, false, 0, "벨노르 메신저 — 한빛 (로그인 필요)", &dotted},
      {true, true, false, 5, "벨노르 메신저 — 한빛 (로그인 필요)", &dotted},
      {true, false, true, 0, "벨노르 메신저 — 한빛", &brand},
      {true, false, true, 2, "벨노르 메신저 — 한빛 (안읽음 2)", &brand_dotted},
      {false, true, true, 0, "벨노르 메신저 (로그인 필요)", &brand_dotted},
  };
  for (const auto& c : cases) {
    testing::TestApp app;
    auto tray = std::make_shared<testing::FakeTray>();
    app.state.tray.set(tray);
    if (c.company) app.state.workspace.set(hanbit());
    app.state.on_login_page.set(c.login);
    app.state.unread.set(c.unread);
    if (c.with_brand) app.state.brand_icon.set(brand);
    refresh_tray(app.ctx);
    EXPECT_EQ(tray->tooltip, c.tooltip);
    ASSERT_TRUE(tray->icon) << c.tooltip;
    EXPECT_TRUE(*tray->icon == *c.icon) << c.tooltip;
    // The stored brand icon itself never gets the dot painted in.
    if (c.with_brand) {
      // Checks that refresh_tray painted the dot on a copy of the brand icon, not on the one
      // stored in state.
      EXPECT_EQ(*app.state.brand_icon.get(), brand);
    }
  }
}

// Keeps the overlay image so that the chosen badge can be compared.
class OverlayWindow : public testing::FakeMainWindow {
 public:
  std::optional<RgbaImage> badge;
  // Calls the base first, so calls and overlay_count are still recorded. It then copies the
  // pointed-to image, so it can be compared after the call returns.
  void set_unread_overlay(std::uint32_t count, const RgbaImage* image) override {
    FakeMainWindow::set_unread_overlay(count, image);
    badge = image ? std::optional<RgbaImage>(*image) : std::nullopt;
  }
};

// A count of 0 clears the overlay with no badge. Counts 1 to 9 each use their own badge, and every
// count from 10 up, including the largest uint32, uses badge_10.
TEST(UnreadOverlay, PicksTheBadgeAndPassesTheCount) {
  struct Case {
    std::uint32_t count;
    const char* badge;  // null: cleared
  } cases[] = {
      {0, nullptr},
      {1, "badges/badge_1.png"},
      {9, "badges/badge_9.png"},
      {10, "badges/badge_10.png"},
      {4294967295u, "badges/badge_10.png"},
  };
  for (const auto& c : cases) {
    testing::TestApp app;
    auto window = std::make_shared<OverlayWindow>();
    app.shell.window = window;
    apply_unread_overlay(app.ctx, c.count);
    // When the overlay is cleared, the count passed on must be 0.
    ASSERT_EQ(window->overlay_count, c.badge ? c.count : 0u) << c.count;
    if (c.badge) {
      ASSERT_TRUE(window->badge);
      EXPECT_TRUE(*window->badge == embedded_image(c.badge)) << c.count;
    } else {
      EXPECT_FALSE(window->badge);
    }
  }
  testing::TestApp no_window;
  // shell.window is null here, and the call must return without effect.
  apply_unread_overlay(no_window.ctx, 3);  // skipped silently
}

TEST(DesktopSetBadge, StoresCountThenUpdatesTrayAndOverlay) {
  testing::TestApp app;
  auto& window = app.make_window();
  auto tray = std::make_shared<testing::FakeTray>();
  app.state.tray.set(tray);
  // One call stores the count, then updates both the tray tooltip and the window overlay.
  desktop_set_badge(app.ctx, 10);
  EXPECT_EQ(app.state.unread.get(), 10u);
  EXPECT_EQ(tray->tooltip, "벨노르 메신저 (안읽음 10)");
  EXPECT_EQ(window.calls, std::vector<std::string>{"overlay:10+image"});
  desktop_set_badge(app.ctx, 0);
  EXPECT_EQ(tray->tooltip, "벨노르 메신저");
  // At 0 the overlay is sent without an image, and the tooltip drops the unread note.
  EXPECT_EQ(window.calls.back(), "overlay:0");
}

// Only a known focused state suppresses attention: an unknown state (nullopt) counts as not
// focused. When attention is expected, it must be the window's only call.
TEST(DesktopFlash, AsksForAttentionUnlessFocused) {
  struct Case {
    std::optional<bool> focused;
    bool attention;
  } cases[] = {{true, false}, {false, true}, {std::nullopt, true}};
  for (const auto& c : cases) {
    testing::TestApp app;
    auto& window = app.make_window();
    window.focused = c.focused;
    desktop_flash(app.ctx);
    EXPECT_EQ(window.calls == std::vector<std::string>{"attention"}, c.attention)
        << c.focused.has_value() << c.focused.value_or(false);
  }
  testing::TestApp no_window;
  // This has no window and must do nothing, without crashing.
  desktop_flash(no_window.ctx);
}

}  // namespace
}  // namespace velnor
