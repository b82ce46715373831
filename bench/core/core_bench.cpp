// The navigation decision, the workspace reader, the badge dot and a whole
// tray refresh, each on the inputs the running app sees.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bridge/tray_status.h"
#include "policy/navigation_policy.h"
#include "support/fakes.h"
#include "workspace/workspace_json.h"

namespace {

using velnor::testing::TestApp;

velnor::Workspace acme() {
  return {"acme", "한빛", "https://chat.acme.test", "/chat-window", "https://chat.acme.test/icon.png"};
}

// One URL per rule of the decision, in the order the rules are tried.
const char* const kNavUrls[] = {
    "velnor-app://local.invalid/index.html?connecting=1",  // local page
    "about:blank",
    "https://chat.acme.test/chat-window/123?x=1#y",  // messenger page
    "https://chat.acme.test/login/sso",              // login page (flag flips)
    "https://elsewhere.test/article?id=7",           // handed to the browser
    "mailto:someone@acme.test",
};

void BM_DecideNavigation(benchmark::State& state) {
  TestApp app;
  app.make_window();
  app.state.workspace.set(acme());
  const char* url = kNavUrls[state.range(0)];
  state.SetLabel(url);
  for (auto _ : state) {
    benchmark::DoNotOptimize(velnor::decide_navigation(app.ctx, url));
    if (app.url_opener.opened.size() > 4096) {
      state.PauseTiming();
      app.url_opener.opened.clear();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_DecideNavigation)->DenseRange(0, std::size(kNavUrls) - 1);

// The login page and the messenger page alternately: every decision flips
// the login flag and rebuilds the tray (tooltip, icon decode, dot).
void BM_DecideNavigationLoginFlip(benchmark::State& state) {
  TestApp app;
  app.make_window();
  app.state.workspace.set(acme());
  app.shell.tray = std::make_shared<velnor::testing::FakeTray>();
  app.state.tray.set(app.shell.tray);
  bool login = false;
  for (auto _ : state) {
    login = !login;
    benchmark::DoNotOptimize(velnor::decide_navigation(
        app.ctx, login ? "https://chat.acme.test/login" : "https://chat.acme.test/chat-window"));
    if (app.shell.tray->calls.size() > 4096) {
      state.PauseTiming();
      app.shell.tray->calls.clear();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_DecideNavigationLoginFlip);

void BM_ParseWorkspaceJson(benchmark::State& state) {
  std::string text = velnor::workspace_to_json(acme());
  if (state.range(0) == 1) {
    // A directory answer with fields this app does not read.
    text.insert(1, R"("tenant":{"plan":"enterprise","seats":[1,2,3],"features":{"sso":true}},"updatedAt":"2026-12-01T00:00:00Z",)");
  }
  state.SetLabel(state.range(0) == 1 ? "with unknown keys" : "saved file");
  for (auto _ : state) benchmark::DoNotOptimize(velnor::parse_workspace_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseWorkspaceJson)->Arg(0)->Arg(1);

void BM_PaintBadgeDot(benchmark::State& state) {
  const auto side = static_cast<std::uint32_t>(state.range(0));
  velnor::RgbaImage img;
  img.width = img.height = side;
  img.pixels.assign(std::size_t{side} * side * 4, 0x40);
  for (auto _ : state) {
    velnor::paint_badge_dot(img);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}
BENCHMARK(BM_PaintBadgeDot)->Arg(64)->Arg(1024);

// refresh_tray as desktop_set_badge calls it: state reads, tooltip, the icon
// (embedded image decoded, or the brand icon copied and dotted) handed to the
// tray double.
void BM_RefreshTray(benchmark::State& state) {
  TestApp app;
  app.state.workspace.set(acme());
  app.shell.tray = std::make_shared<velnor::testing::FakeTray>();
  app.state.tray.set(app.shell.tray);
  app.state.unread.set(3);
  const auto side = static_cast<std::uint32_t>(state.range(0));
  if (side > 0) {
    velnor::RgbaImage icon;
    icon.width = icon.height = side;
    icon.pixels.assign(std::size_t{side} * side * 4, 0x80);
    app.state.brand_icon.set(icon);
    state.SetLabel("brand icon " + std::to_string(side) + "x" + std::to_string(side));
  } else {
    state.SetLabel("embedded tray image");
  }
  for (auto _ : state) {
    velnor::refresh_tray(app.ctx);
    if (app.shell.tray->calls.size() > 4096) {
      state.PauseTiming();
      app.shell.tray->calls.clear();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_RefreshTray)->Arg(0)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
