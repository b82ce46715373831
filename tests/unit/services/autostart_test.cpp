/*
 * Tests the one-time autostart setup and the tray toggle against the fake autostart facility. The
 * first start writes the marker file "autostart.init" with "1" and registers the app, so later
 * starts keep whatever the user chose. Without a data folder nothing is registered. A toggle
 * changes the registration, then sets the tray checkmark from what the facility reports
 * afterwards. Each case builds a fresh TestApp, so no state carries over between cases.
 */
#include "services/autostart.h"

#include <gtest/gtest.h>

#include "support/atomic_file.h"
#include "support/fakes.h"

namespace velnor {
namespace {

using testing::FakeTray;
using testing::TestApp;

TEST(Autostart, FirstRunRegistersOnceAndNeverAgain) {
  TestApp app;
  enable_autostart_once(app.ctx);
  EXPECT_EQ(read_file(app.data_dir / "autostart.init"), "1");
  EXPECT_TRUE(app.autostart.registered);

  // The user unchecks it; the next start leaves it off.
  app.autostart.registered = false;
  // The marker written by the first call turns this call into a no-op, so the enable count stays
  // at one and the user's unchecked state survives.
  enable_autostart_once(app.ctx);
  EXPECT_FALSE(app.autostart.registered);
  EXPECT_EQ(app.autostart.enables, 1);
}

TEST(Autostart, NoDataFolderMeansNoRegistration) {
  TestApp app;
  // With nowhere to store the marker, the test expects no enable call at all, not even a first
  // one.
  app.data_folder_available = false;
  enable_autostart_once(app.ctx);
  EXPECT_EQ(app.autostart.enables, 0);
}

TEST(Autostart, ToggleShowsWhatTheFacilityReportsAfterwards) {
  struct Case {
    const char* name;
    bool registered, writable, readable;
    bool mark, registered_after;
  };
  // Fields in order: registered before, writes accepted, state readable, expected checkmark,
  // registration after. For example, the third row starts unregistered with writes refused, so the
  // enable fails and both the mark and the registration stay false.
  const Case cases[] = {
      {"checked item removes the registration", true, true, true, false, false},
      {"unchecked item restores it", false, true, true, true, true},
      {"enable refused: mark stays unchecked", false, false, true, false, false},
      {"disable refused: mark stays checked", true, false, true, true, true},
      {"unreadable state counts as off; target shown", true, true, false, true, true},
  };
  for (const auto& c : cases) {
    TestApp app;
    auto tray = std::make_shared<FakeTray>();
    app.state.tray.set(tray);
    app.autostart.registered = c.registered;
    app.autostart.writable = c.writable;
    // When the state cannot be read, the toggle treats it as off and enables. The last row
    // therefore ends checked and still registered.
    app.autostart.readable = c.readable;
    toggle_autostart(app.ctx);
    EXPECT_EQ(tray->checked["autostart"], c.mark) << c.name;
    EXPECT_EQ(app.autostart.registered, c.registered_after) << c.name;
    // Every toggle makes exactly one tray call, whether the facility accepted the change or
    // refused it.
    EXPECT_EQ(tray->calls.size(), 1u) << c.name;
  }
}

// With no tray set, toggling from the default unregistered state enables and then disables.
TEST(Autostart, ToggleWithoutTrayStillChangesTheRegistration) {
  TestApp app;
  toggle_autostart(app.ctx);
  EXPECT_TRUE(app.autostart.registered);
  toggle_autostart(app.ctx);
  EXPECT_FALSE(app.autostart.registered);
}

}  // namespace
}  // namespace velnor
