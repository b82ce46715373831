/*
 * Checks the data-folder helpers on a test app's folder: one-time marker files, the scheduled
 * clear of browsing data, recreation of a deleted folder on each path lookup, and the system
 * folder placed under XDG_DATA_HOME.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/data_folder.h"
#include "support/atomic_file.h"
#include "support/fakes.h"

namespace velnor {
namespace {

// Substitutes "<unreadable>" when reading fails, so a failed comparison still prints a value.
std::string slurp(const std::filesystem::path& p) { return read_file(p).value_or("<unreadable>"); }

TEST(DataFolder, MarkOnce) {
  testing::TestApp app;
  // Returns true only when it creates the marker, writing "1"; it returns false if the name
  // already exists, even as a directory, or if the folder is unavailable.
  EXPECT_TRUE(mark_once(app.data, "autostart.init"));
  EXPECT_EQ(slurp(app.data_dir / "autostart.init"), "1");
  EXPECT_FALSE(mark_once(app.data, "autostart.init"));

  std::filesystem::create_directories(app.data_dir / "tray-hint.shown");
  EXPECT_FALSE(mark_once(app.data, "tray-hint.shown"));

  app.data_folder_available = false;
  EXPECT_FALSE(mark_once(app.data, "other.marker"));
}

// Scheduling twice must still leave one marker holding "1" and no temporary files.
TEST(DataFolder, ScheduleClearTwiceLeavesOneMarker) {
  testing::TestApp app;
  schedule_browsing_data_clear(app.data);
  schedule_browsing_data_clear(app.data);
  EXPECT_EQ(slurp(app.data_dir / "clear-browsing.pending"), "1");
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(app.data_dir)) ++files;
  EXPECT_EQ(files, 1);  // no temporary files left behind
}

TEST(DataFolder, RecreatedAfterDeletionAndNeverCached) {
  testing::TestApp app;
  ASSERT_TRUE(data_path(app.data, "workspace.json"));
  ASSERT_TRUE(std::filesystem::is_directory(app.data_dir));
  // Removing the parent as well means data_path must recreate more than one level, and its result
  // cannot come from a cached check.
  std::filesystem::remove_all(app.data_dir.parent_path());
  auto p = data_path(app.data, "workspace.json");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, app.data_dir / "workspace.json");
  EXPECT_TRUE(std::filesystem::is_directory(app.data_dir));
}

TEST(DataFolder, SystemFolderFollowsXdg) {
  testing::TempDir tmp;
  // The variable is saved so it can be restored at the end; the expected folder is
  // XDG_DATA_HOME/kr.velnor.messenger.
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  std::string saved = old_xdg ? old_xdg : "";
  setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
  auto p = DataFolder::system().path("workspace.json");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, tmp.path() / "kr.velnor.messenger" / "workspace.json");
  if (old_xdg) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace velnor
