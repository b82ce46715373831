#include "tray/tray_menu.h"

#include <gtest/gtest.h>

#include "bridge/toast.h"
#include "image/png.h"
#include "support/atomic_file.h"
#include "support/embedded.h"
#include "support/fakes.h"
#include "workspace/workspace_store.h"

namespace velnor {
namespace {

using Kind = platform::TrayMenuEntry::Kind;
using Event = platform::TrayEvent;

constexpr const char* kHint = "창을 닫아도 오른쪽 아래 아이콘에서 계속 실행됩니다. 종료는 아이콘 메뉴에서 하세요.";

TEST(BuildTray, SixEntriesInOrderAndStoredInState) {
  testing::TestApp app;
  app.state.workspace.set(Workspace{"hb", "한빛", "https://hb.example", "/chat-window", {}});
  ASSERT_TRUE(build_tray(app.ctx).ok());
  ASSERT_TRUE(app.shell.tray);
  const auto& spec = app.shell.tray->spec;
  EXPECT_EQ(spec.id, "main-tray");
  EXPECT_EQ(spec.tooltip, "벨노르 메신저");
  EXPECT_FALSE(spec.menu_on_left_click);
  EXPECT_EQ(spec.icon, *decode_png(*embedded::find("tray/default_tray_image.png")));

  struct Row {
    Kind kind;
    std::string id, text;
  } want[] = {
      {Kind::Item, "open", "열기"},
      {Kind::Item, "switch", "회사 변경 (로그아웃)"},
      {Kind::Separator, "", ""},
      {Kind::Check, "autostart", "PC 켜면 자동 실행"},
      {Kind::Separator, "", ""},
      {Kind::Item, "quit", "종료"},
  };
  ASSERT_EQ(spec.menu.size(), std::size(want));
  for (std::size_t i = 0; i < spec.menu.size(); ++i) {
    EXPECT_EQ(spec.menu[i].kind, want[i].kind) << i;
    EXPECT_EQ(spec.menu[i].id, want[i].id) << i;
    EXPECT_EQ(spec.menu[i].text, want[i].text) << i;
  }
  // Stored, then brought up to date with the company applied before it.
  EXPECT_EQ(app.state.tray.get().get(), app.shell.tray.get());
  EXPECT_EQ(app.shell.tray->tooltip, "벨노르 메신저 — 한빛");
}

TEST(BuildTray, CheckMarkFollowsTheStartAtLogOnFacility) {
  struct Case {
    bool registered, readable, checked;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    testing::TestApp app;
    app.autostart.registered = c.registered;
    app.autostart.readable = c.readable;
    ASSERT_TRUE(build_tray(app.ctx).ok());
    EXPECT_EQ(app.shell.tray->spec.menu.at(3).checked, c.checked) << c.registered << c.readable;
  }
}

TEST(BuildTray, FailureLeavesNoTray) {
  testing::TestApp app;
  app.shell.fail_tray = true;
  EXPECT_FALSE(build_tray(app.ctx).ok());
  EXPECT_FALSE(app.state.tray.get());
}

TEST(TrayClick, OnlyALeftReleaseShowsTheWindow) {
  struct Case {
    Event::Kind kind;
    Event::Button button;
    bool up, shows;
  } cases[] = {
      {Event::Kind::Click, Event::Button::Left, true, true},
      {Event::Kind::Click, Event::Button::Left, false, false},
      {Event::Kind::Click, Event::Button::Right, true, false},
      {Event::Kind::Click, Event::Button::Middle, true, false},
      {Event::Kind::DoubleClick, Event::Button::Left, true, false},
      {Event::Kind::Enter, Event::Button::Left, true, false},
      {Event::Kind::Move, Event::Button::Left, true, false},
      {Event::Kind::Leave, Event::Button::Left, true, false},
  };
  for (const auto& c : cases) {
    testing::TestApp app;
    auto& window = app.make_window();
    ASSERT_TRUE(build_tray(app.ctx).ok());
    app.shell.tray->spec.on_click(Event{c.kind, c.button, c.up});
    const bool shown = !window.calls.empty() && window.calls.front() == "unminimize";
    EXPECT_EQ(shown, c.shows) << static_cast<int>(c.kind) << static_cast<int>(c.button) << c.up;
  }
}

TEST(TrayMenu, EachIdDoesItsOneThing) {
  struct Case {
    std::string id;
    bool shows;
    std::optional<int> exit_code;
    int restarts;
    bool autostart_on;
  } cases[] = {
      {"open", true, std::nullopt, 0, false},     {"quit", false, 0, 0, false},
      {"switch", false, std::nullopt, 1, false},  {"autostart", false, std::nullopt, 0, true},
      {"Open", false, std::nullopt, 0, false},    {"", false, std::nullopt, 0, false},
      {"quit ", false, std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    testing::TestApp app;
    auto& window = app.make_window();
    ASSERT_TRUE(build_tray(app.ctx).ok());
    app.shell.tray->spec.on_menu(c.id);
    EXPECT_EQ(!window.calls.empty(), c.shows) << c.id;
    EXPECT_EQ(app.shell.exit_code, c.exit_code) << c.id;
    EXPECT_EQ(app.shell.restarts, c.restarts) << c.id;
    EXPECT_EQ(app.autostart.registered, c.autostart_on) << c.id;
    EXPECT_EQ(app.shell.tray->checked["autostart"], c.autostart_on) << c.id;
    EXPECT_TRUE(app.notifier.shown.empty()) << c.id;
  }
}

TEST(CloseToTray, HidesAndShowsTheHintOnce) {
  testing::TestApp app;
  auto& window = app.make_window();
  const auto marker = app.data_dir / "tray-hint.shown";

  on_close_requested(app.ctx);
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
  ASSERT_EQ(app.notifier.shown.size(), 1u);
  EXPECT_EQ(app.notifier.shown[0].title, "벨노르 메신저");
  EXPECT_EQ(app.notifier.shown[0].body, kHint);
  EXPECT_EQ(read_file(marker), "1");

  on_close_requested(app.ctx);
  EXPECT_EQ(app.notifier.shown.size(), 1u);

  std::filesystem::remove(marker);
  on_close_requested(app.ctx);
  EXPECT_EQ(app.notifier.shown.size(), 2u);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"hide", "hide", "hide"}));

  // The hint carries no channel: activating it shows the window and nothing else.
  window.calls.clear();
  app.notifier.shown[0].on_activated();
  EXPECT_EQ(window.calls.front(), "unminimize");
  EXPECT_TRUE(window.scripts.empty());
}

TEST(CloseToTray, NoDataFolderMeansNoHint) {
  testing::TestApp app;
  auto& window = app.make_window();
  app.data_folder_available = false;
  on_close_requested(app.ctx);
  EXPECT_EQ(window.calls, std::vector<std::string>{"hide"});
  EXPECT_TRUE(app.notifier.shown.empty());
}

TEST(SwitchCompany, ForgetsTheCompanySchedulesTheClearAndRestarts) {
  for (bool saved : {true, false}) {
    testing::TestApp app;
    app.make_window();
    const Workspace ws{"hb", "한빛", "https://hb.example", "/chat-window", {}};
    if (saved) {
      ASSERT_TRUE(save_workspace(app.data, ws).ok());
      app.state.workspace.set(ws);
    }
    switch_company(app.ctx);
    EXPECT_FALSE(std::filesystem::exists(app.data_dir / "workspace.json"));
    EXPECT_FALSE(app.state.workspace.get());
    EXPECT_EQ(read_file(app.data_dir / "clear-browsing.pending"), "1");
    EXPECT_EQ(app.single_instance.releases, 1);
    EXPECT_EQ(app.shell.restarts, 1);
    EXPECT_FALSE(app.shell.exit_code);
  }
  testing::TestApp no_folder;
  no_folder.data_folder_available = false;
  switch_company(no_folder.ctx);
  EXPECT_EQ(no_folder.shell.restarts, 1);
}

}  // namespace
}  // namespace velnor
