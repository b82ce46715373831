#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/atomic_file.h"
#include "support/fakes.h"
#include "workspace/workspace_store.h"

namespace velnor {
namespace {

namespace fs = std::filesystem;
using testing::FakeAutostart;
using testing::FakeShell;
using testing::TestApp;

// One timeline for the calls that setup makes into the doubles.
struct Timeline {
  std::vector<std::string> events;
};

class TimelineShell : public FakeShell {
 public:
  explicit TimelineShell(Timeline& t) : t_(t) {}
  Status create_main_window(const platform::MainWindowSpec& spec) override {
    t_.events.push_back("window:" + spec.initial_page + (spec.visible ? ":visible" : ":hidden"));
    return FakeShell::create_main_window(spec);
  }
  Expected<std::shared_ptr<platform::TrayIcon>> build_tray(const platform::TraySpec& spec) override {
    // The browsing-data clear must have happened before the tray exists.
    if (window)
      for (const auto& c : window->calls)
        if (c == "clear-browsing-data") t_.events.push_back("cleared");
    t_.events.push_back("tray");
    return FakeShell::build_tray(spec);
  }

 private:
  Timeline& t_;
};

class TimelineAutostart : public FakeAutostart {
 public:
  explicit TimelineAutostart(Timeline& t) : t_(t) {}
  bool enable() override {
    t_.events.push_back("autostart");
    return FakeAutostart::enable();
  }

 private:
  Timeline& t_;
};

// TestApp's doubles, with the shell and autostart swapped for timeline ones.
struct SetupRig {
  TestApp app;
  Timeline timeline;
  TimelineShell shell{timeline};
  TimelineAutostart autostart{timeline};
  AppContext ctx{app.ctx.settings, app.state,           app.data,          app.capabilities,
                 shell,            app.runtime,         app.http,          app.notifier,
                 autostart,        app.single_instance, app.url_opener,    app.installer};

  fs::path file(const char* name) { return *app.data.path(name); }
  void write(const char* name, const std::string& bytes) { std::ofstream(file(name)) << bytes; }
};

const char* kSavedWorkspace =
    R"({"code":"acme","name":"ACME","baseUrl":"https://chat.acme.test","chatPath":"/chat-window"})";

TEST(RunSetup, OrderPageAndVisibility) {
  struct Case {
    const char* name;
    bool saved;
    bool first_run;
    bool marker;
    std::vector<std::string> args;
    std::vector<std::string> events;
    std::size_t tasks;  // reconnect (saved company only) and the update loop
  } cases[] = {
      {"first start", false, true, false, {}, {"autostart", "window:index.html:visible", "tray"}, 1},
      {"hidden without company", false, false, false, {"--hidden"}, {"window:index.html:visible", "tray"}, 1},
      {"saved company", true, false, false, {}, {"window:index.html?connecting=1:visible", "tray"}, 2},
      {"saved company hidden", true, false, false, {"x", "--hidden"},
       {"window:index.html?connecting=1:hidden", "tray"}, 2},
      {"flag is exact", true, false, false, {"--Hidden", "--hidden=1"},
       {"window:index.html?connecting=1:visible", "tray"}, 2},
      {"pending clear", false, false, true, {}, {"window:index.html:visible", "cleared", "tray"}, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRig rig;
    if (!c.first_run) rig.write("autostart.init", "1");
    if (c.saved) rig.write("workspace.json", kSavedWorkspace);
    if (c.marker) rig.write("clear-browsing.pending", "1");

    Status s = run_setup(rig.ctx, c.args);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(rig.timeline.events, c.events);
    EXPECT_EQ(rig.app.runtime.pending(), c.tasks);
    ASSERT_TRUE(rig.shell.window_spec);
    EXPECT_EQ(rig.shell.window_spec->label, "main");
    EXPECT_EQ(rig.shell.window_spec->title, "벨노르 메신저");
    EXPECT_EQ(rig.shell.window_spec->user_agent_suffix, "VelnorDesktop/0.2.0");
    EXPECT_TRUE(rig.app.state.tray.get() != nullptr);
    EXPECT_EQ(rig.app.state.workspace.get().has_value(), c.saved);
    EXPECT_TRUE(fs::exists(rig.file("autostart.init")));
    EXPECT_FALSE(fs::exists(rig.file("clear-browsing.pending")));
  }
}

TEST(RunSetup, BrokenSavedFileGivesTheCodePageAndStaysUntouched) {
  const std::string broken[] = {
      "{not json",
      R"({"code":"acme","name":"ACME","baseUrl":"http://chat.acme.test","chatPath":"/chat-window"})",
      R"({"code":"acme","name":"ACME","baseUrl":"https://chat.acme.test","chatPath":"chat-window"})",
  };
  for (const auto& bytes : broken) {
    SCOPED_TRACE(bytes);
    SetupRig rig;
    rig.write("autostart.init", "1");
    rig.write("workspace.json", bytes);
    ASSERT_TRUE(run_setup(rig.ctx, {"--hidden"}).ok());
    EXPECT_EQ(rig.timeline.events, (std::vector<std::string>{"window:index.html:visible", "tray"}));
    EXPECT_EQ(rig.app.runtime.pending(), 1u) << "no reconnect task";
    EXPECT_EQ(*read_file(rig.file("workspace.json")), bytes);
  }
}

TEST(RunSetup, FailuresStopSetupWithTheirText) {
  struct Case {
    bool fail_window, fail_tray;
    const char* error;
    std::vector<std::string> events;
  } cases[] = {
      {true, false, "window could not be created", {"window:index.html:visible"}},
      {false, true, "tray could not be built", {"window:index.html:visible", "tray"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    SetupRig rig;
    rig.write("autostart.init", "1");
    rig.shell.fail_window = c.fail_window;
    rig.shell.fail_tray = c.fail_tray;
    Status s = run_setup(rig.ctx, {});
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    EXPECT_EQ(rig.timeline.events, c.events);
    EXPECT_EQ(rig.app.runtime.pending(), 0u) << "no background task after a failed setup";
  }
}

TEST(ConsumeBrowsingDataClear, RemovesTheMarkerBeforeClearing) {
  enum class Marker { Absent, File, EmptyDir, NonEmptyDir };
  struct Case {
    const char* name;
    Marker marker;
    bool folder;
    bool cleared;
    bool marker_left;
  } cases[] = {
      {"absent", Marker::Absent, true, false, false},
      {"file", Marker::File, true, true, false},
      {"empty directory", Marker::EmptyDir, true, true, false},
      {"cannot be removed", Marker::NonEmptyDir, true, false, true},
      {"no data folder", Marker::File, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestApp app;
    auto& window = app.make_window();
    const fs::path marker = *app.data.path("clear-browsing.pending");
    if (c.marker == Marker::File) std::ofstream(marker) << "1";
    if (c.marker == Marker::EmptyDir || c.marker == Marker::NonEmptyDir) fs::create_directory(marker);
    if (c.marker == Marker::NonEmptyDir) std::ofstream(marker / "keep") << "x";
    app.data_folder_available = c.folder;

    consume_browsing_data_clear(app.ctx);
    const bool cleared = !window.calls.empty() && window.calls.back() == "clear-browsing-data";
    EXPECT_EQ(cleared, c.cleared);
    EXPECT_EQ(fs::exists(marker), c.marker_left);
  }
}

}  // namespace
}  // namespace velnor
