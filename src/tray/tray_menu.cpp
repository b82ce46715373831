/*
 * Builds the tray icon from an embedded PNG, a fixed menu and two handlers, stores it in the
 * shared state, then refreshes it. Menu clicks arrive as entry ids that on_tray_menu dispatches,
 * and left-button releases open the main window. Closing the window only hides it. Switching
 * company deletes the workspace and restarts the process.
 */
#include "tray/tray_menu.h"

#include <utility>
#include <vector>

#include "app/main_window_ops.h"
#include "bridge/toast.h"
#include "bridge/tray_status.h"
#include "image/png.h"
#include "services/autostart.h"
#include "support/embedded.h"
#include "workspace/workspace_store.h"

namespace velnor {
namespace {

constexpr const char* kProductName = "벨노르 메신저";
constexpr const char* kTrayHintText =
    "창을 닫아도 오른쪽 아래 아이콘에서 계속 실행됩니다. 종료는 아이콘 메뉴에서 하세요.";

}  // namespace

Status build_tray(AppContext& ctx) {
  using Entry = platform::TrayMenuEntry;
  // The autostart check mark shows the state read here, when the menu is built; a state that
  // cannot be read shows as unchecked.
  const bool autostart_on = ctx.autostart.is_enabled().value_or(false);
  std::vector<Entry> menu = {
      {Entry::Kind::Item, "open", "열기", false},
      {Entry::Kind::Item, "switch", "회사 변경 (로그아웃)", false},
      {Entry::Kind::Separator, "", "", false},
      {Entry::Kind::Check, "autostart", "PC 켜면 자동 실행", autostart_on},
      {Entry::Kind::Separator, "", "", false},
      {Entry::Kind::Item, "quit", "종료", false},
  };

  auto bytes = embedded::find("tray/default_tray_image.png");
  // Decoding happens before the shell call, so a missing or undecodable image fails without
  // creating any tray.
  std::optional<RgbaImage> icon = bytes ? decode_png(*bytes) : std::nullopt;
  if (!icon) return Status::failure("default tray image could not be decoded");

  platform::TraySpec spec;
  spec.id = "main-tray";
  spec.icon = std::move(*icon);
  spec.tooltip = kProductName;
  spec.menu = std::move(menu);
  // Left clicks do not open the menu, so they are handled by on_click instead.
  spec.menu_on_left_click = false;
  // The handlers outlive this call; the context lives until the process ends.
  AppContext* app = &ctx;
  spec.on_click = [app](const platform::TrayEvent& e) { on_tray_click(*app, e); };
  spec.on_menu = [app](const std::string& id) { on_tray_menu(*app, id); };

  auto tray = ctx.shell.build_tray(spec);
  if (!tray) return Status::failure(tray.error());
  ctx.state.tray.set(std::move(tray.value()));
  refresh_tray(ctx);
  return Status::success();
}

void on_tray_click(AppContext& ctx, const platform::TrayEvent& event) {
  // Only the release of a left click counts, so one press and release opens the window once.
  if (event.kind == platform::TrayEvent::Kind::Click &&
      event.button == platform::TrayEvent::Button::Left && event.button_up) {
    show_main_window(ctx);
  }
}

// Ids match the menu built in build_tray; any other id is ignored.
void on_tray_menu(AppContext& ctx, const std::string& id) {
  if (id == "open") {
    show_main_window(ctx);
  } else if (id == "switch") {
    switch_company(ctx);
  } else if (id == "autostart") {
    toggle_autostart(ctx);
  } else if (id == "quit") {
    ctx.shell.exit(0);
  }
}

void on_close_requested(AppContext& ctx) {
  if (auto window = ctx.shell.main_window()) window->hide();
  // The hint toast appears only when mark_once reports true for the "tray-hint.shown" key.
  if (mark_once(ctx.data, "tray-hint.shown")) show_toast(ctx, kProductName, kTrayHintText, std::nullopt);
}

void switch_company(AppContext& ctx) {
  delete_workspace(ctx.data, ctx.state);
  schedule_browsing_data_clear(ctx.data);
  // The single-instance lock is released before restart, so it is no longer held when the new
  // process starts.
  ctx.single_instance.release();
  ctx.shell.restart();
}

}  // namespace velnor
