// The XDG autostart facility against real readers of autostart entries:
// desktop-file-validate, GLib (gio launch, what GNOME and Xfce sessions use)
// and dex.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/linux/services_linux.h"
#include "process.h"
#include "services/autostart.h"
#include "support/atomic_file.h"
#include "support/fakes.h"

namespace velnor {
namespace {

using testing::kArgvRecorderScript;
using testing::run_process;
using testing::split_nul;
using testing::TempDir;
using testing::wait_for_file;

// Points the XDG folders and the argv record into a temporary folder for
// the life of one test.
class XdgHome {
 public:
  // Creates both config folders and points XDG_CONFIG_HOME, XDG_CONFIG_DIRS and the recorder's
  // output variable at them. The destructor unsets all three. These are process-wide variables, so
  // every case builds its own XdgHome.
  XdgHome() {
    std::filesystem::create_directories(config());
    std::filesystem::create_directories(system_config());
    ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", system_config().c_str(), 1);
    ::setenv("VELNOR_ARGV_RECORD", record().c_str(), 1);
  }
  ~XdgHome() {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_CONFIG_DIRS");
    ::unsetenv("VELNOR_ARGV_RECORD");
  }
  std::filesystem::path root() const { return tmp_.path(); }
  std::filesystem::path config() const { return tmp_.path() / "config"; }
  std::filesystem::path system_config() const { return tmp_.path() / "xdg-dirs"; }
  // The single autostart file the facility writes under the user config folder. Tests check for
  // its existence and read its text.
  std::filesystem::path entry() const { return config() / "autostart" / "kr.velnor.messenger.desktop"; }
  std::filesystem::path record() const { return tmp_.path() / "argv.rec"; }

  // An executable recorder at `relative` under the temporary folder.
  std::filesystem::path install_program(const std::string& relative) const {
    // The folder may hold spaces, quotes, percent signs or Hangul. The recorder is written
    // atomically and then marked 0755 so that launchers can execute it.
    auto p = tmp_.path() / "install" / relative / "velnor-messenger";
    std::filesystem::create_directories(p.parent_path());
    EXPECT_FALSE(write_file_atomic(p, kArgvRecorderScript).has_value());
    ::chmod(p.c_str(), 0755);
    return p;
  }

  // Waits up to 30 s for the recorder's file and returns nullopt if nothing was launched. The file
  // is removed before returning, so a second launch in the same case writes a fresh record.
  std::optional<std::vector<std::string>> launched_argv() {
    auto text = wait_for_file(record());
    if (!text) return std::nullopt;
    std::filesystem::remove(record());
    return split_nul(*text);
  }

 private:
  TempDir tmp_;
};

TEST(XdgAutostart, EntryIsValidAndStartsExactlyThisProgramWithHidden) {
  struct Case {
    const char* name;
    const char* folder;
    bool dex_reads_it;  // dex reads backslashes and "%%" inside quotes literally
  };
  // dex_reads_it is false for every folder containing a double quote, a percent sign, a dollar
  // sign, a backtick or a backslash. For those, only desktop-file-validate and gio are checked.
  const Case cases[] = {
      {"plain", "opt/velnor", true},
      {"space and Hangul", "My Apps/벨노르 메신저", true},
      {"single quote and shell characters", "it's (x86) & more; <ok> | ~ * ? #", true},
      {"double quote", "the \"best\" apps", false},
      {"percent", "100% done %u %%", false},
      {"dollar, backtick, backslash", "$HOME `id` \\n \\\\", false},
      {"space, quote and percent", "a b\"c'd%e", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XdgHome home;
    const auto program = home.install_program(c.folder);
    // Each case builds the facility with the absolute path of its own installed recorder.
    auto autostart = linux_backend::make_xdg_autostart(program);
    ASSERT_TRUE(autostart->enable());
    EXPECT_EQ(autostart->is_enabled(), true);

    auto validate = run_process({"desktop-file-validate", home.entry().string()});
    EXPECT_EQ(validate.status, 0) << validate.output;
    // A zero exit status is not enough on its own: any "error" text in the output also fails the
    // case.
    EXPECT_EQ(validate.output.find("error"), std::string::npos) << validate.output;

    auto gio = run_process({"gio", "launch", home.entry().string()});
    EXPECT_EQ(gio.status, 0) << gio.output << read_file(home.entry()).value_or("");
    // The recorder writes $0, so the path must round-trip exactly through the quoting in Exec,
    // followed by the single argument --hidden.
    EXPECT_EQ(home.launched_argv(), (std::vector<std::string>{program.string(), "--hidden"}))
        << read_file(home.entry()).value_or("");

    if (c.dex_reads_it) {
      // dex scans the autostart folders named by the XDG variables, with GNOME given as the
      // current desktop.
      auto dex = run_process({"dex", "--autostart", "--environment", "GNOME"});
      EXPECT_EQ(dex.status, 0) << dex.output;
      EXPECT_EQ(home.launched_argv(), (std::vector<std::string>{program.string(), "--hidden"}))
          << read_file(home.entry()).value_or("");
    }
  }
}

TEST(XdgAutostart, CountsOnlyEntriesThatSessionsWouldStart) {
  // A minimal entry. The cases append keys after Exec, and these stay inside the Desktop Entry
  // group unless a new group header comes first.
  const std::string base = "[Desktop Entry]\nType=Application\nName=x\nExec=/bin/true\n";
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    bool enabled;
  };
  // The file contents alone decide each case. Keys under another group, such as Hidden=true after
  // "[Desktop Action x]", leave the entry enabled.
  const Case cases[] = {
      {"no entry", std::nullopt, false},
      {"plain entry", base, true},
      {"switched off in GNOME's settings", base + "X-GNOME-Autostart-enabled=false\n", false},
      {"switched off with spaces around =", base + "X-GNOME-Autostart-enabled = false\n", false},
      {"hidden (deleted by the user's session)", base + "Hidden=true\n", false},
      {"explicitly on", base + "Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"key of another group does not count", base + "[Desktop Action x]\nHidden=true\n", true},
      {"no Desktop Entry group", "[Other]\nExec=/bin/true\n", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    XdgHome home;
    // The program path plays no part here, since is_enabled reads only the file written at
    // entry().
    auto autostart = linux_backend::make_xdg_autostart("/usr/bin/velnor-messenger");
    if (c.content) {
      std::filesystem::create_directories(home.entry().parent_path());
      ASSERT_FALSE(write_file_atomic(home.entry(), *c.content).has_value());
    }
    EXPECT_EQ(autostart->is_enabled(), c.enabled) << c.name;
  }
}

// Relative paths, an embedded newline, a control byte and bytes that are not valid UTF-8 must each
// make enable fail without writing any entry.
TEST(XdgAutostart, RefusesProgramPathsAnEntryCannotCarry) {
  for (const char* path : {"velnor-messenger", "bin/velnor-messenger", "/opt/a\nb/velnor-messenger",
                           "/opt/\x01/velnor-messenger", "/opt/\xff\xfe/velnor-messenger"}) {
    XdgHome home;
    auto autostart = linux_backend::make_xdg_autostart(path);
    EXPECT_FALSE(autostart->enable()) << path;
    EXPECT_FALSE(std::filesystem::exists(home.entry())) << path;
  }
}

// XdgHome sets XDG_CONFIG_HOME and this test unsets it, so the facility must fall back to
// $HOME/.config. HOME is aimed at the temporary root and restored afterwards, as an empty string
// if it was unset.
TEST(XdgAutostart, FallsBackToTheHomeConfigFolder) {
  XdgHome home;
  ::unsetenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  ::setenv("HOME", home.root().c_str(), 1);
  auto autostart = linux_backend::make_xdg_autostart("/usr/bin/velnor-messenger");
  EXPECT_TRUE(autostart->enable());
  EXPECT_TRUE(std::filesystem::exists(home.root() / ".config/autostart/kr.velnor.messenger.desktop"));
  ::setenv("HOME", saved.c_str(), 1);
}

// The program's own start-up and tray rules driving the real facility.
TEST(XdgAutostart, FirstRunToggleAndLaterRuns) {
  XdgHome home;
  testing::TestApp app;
  auto facility = linux_backend::make_xdg_autostart(home.install_program("bin"));
  // Takes every part from the test app except the autostart facility, which is the real one. The
  // start-up and tray code therefore create and remove actual entry files.
  AppContext ctx{app.ctx.settings, app.state,     app.data,       app.capabilities,
                 app.shell,        app.runtime,   app.http,       app.notifier,
                 *facility,        app.single_instance, app.url_opener, app.installer};
  auto tray = std::make_shared<testing::FakeTray>();
  app.state.tray.set(tray);

  // On the first run, the entry is enabled and autostart.init is written with "1", which marks the
  // first run as done.
  enable_autostart_once(ctx);
  EXPECT_EQ(read_file(app.data_dir / "autostart.init"), "1");
  ASSERT_TRUE(std::filesystem::exists(home.entry()));
  EXPECT_NE(read_file(home.entry()).value_or("").find("--hidden"), std::string::npos);

  toggle_autostart(ctx);  // the user unchecks it
  EXPECT_FALSE(std::filesystem::exists(home.entry()));
  EXPECT_EQ(tray->checked["autostart"], false);

  // autostart.init already exists, so this call leaves the user's choice of off untouched.
  enable_autostart_once(ctx);  // a later start: stays off
  EXPECT_FALSE(std::filesystem::exists(home.entry()));

  toggle_autostart(ctx);  // checked again
  EXPECT_TRUE(std::filesystem::exists(home.entry()));
  EXPECT_EQ(tray->checked["autostart"], true);
  EXPECT_EQ(facility->is_enabled(), true);
}

}  // namespace
}  // namespace velnor
