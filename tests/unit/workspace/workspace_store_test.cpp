/*
 * Tests saving, loading and deleting the stored workspace through a fake TestApp. Its data_dir
 * holds workspace.json, and data_folder_available switches the settings folder off. A save must
 * leave only workspace.json holding exactly workspace_to_json's text. A load that fails must
 * return nothing and leave the file untouched, a failed save must report the system's error text,
 * and a delete must clear the in-memory record even when no file exists.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/atomic_file.h"
#include "support/fakes.h"
#include "workspace/workspace_json.h"
#include "workspace/workspace_store.h"

namespace velnor {
namespace {

namespace fs = std::filesystem;

const Workspace kAcme{"acme", "에이크미 주식회사", "https://corp.example/", "/chat-window/main",
                      std::nullopt};

// Counts entries of any kind directly inside dir, without descending into subfolders.
int entries(const fs::path& dir) {
  int n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// The second save overwrites the first, and the file must match the writer's text byte for byte.
TEST(WorkspaceStore, SaveThenLoad) {
  testing::TestApp app;
  Workspace with_icon = kAcme;
  with_icon.iconUrl = "https://corp.example/icon.png";
  for (const Workspace& ws : {kAcme, with_icon}) {
    ASSERT_TRUE(save_workspace(app.data, ws).ok());
    EXPECT_EQ(load_workspace(app.data), ws);
    EXPECT_EQ(read_file(app.data_dir / "workspace.json"), workspace_to_json(ws));
  }
  EXPECT_EQ(entries(app.data_dir), 1);  // no temporary file left behind
}

// The list includes malformed JSON, wrong key types and a missing key. It also includes records
// that parse but break the address rules (http, a short chatPath, a query), a leading byte-order
// mark, text cut at 40 bytes and a cut UTF-8 sequence, so loading must validate as well as parse.
TEST(WorkspaceStore, DamagedFileLoadsAsNoneAndStaysUntouched) {
  const std::string damaged[] = {
      "not json at all",
      "",
      R"({"code":"acme","name":5,"baseUrl":"https://corp.example/","chatPath":"/chat-window"})",
      R"({"code":"acme","name":"n","baseUrl":"https://corp.example/"})",
      R"({"code":"acme","name":"n","baseUrl":"http://corp.example/","chatPath":"/chat-window"})",
      R"({"code":"acme","name":"n","baseUrl":"https://corp.example/","chatPath":"/chat"})",
      R"({"code":"acme","name":"n","baseUrl":"https://corp.example/?a","chatPath":"/chat-window"})",
      "\xEF\xBB\xBF" + workspace_to_json(kAcme),
      workspace_to_json(kAcme).substr(0, 40),
      "{\"code\":\"acme\",\"name\":\"\xEC\x97\",\"baseUrl\":\"https://corp.example/\","
      "\"chatPath\":\"/chat-window\"}",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    testing::TestApp app;
    const fs::path file = app.data_dir / "workspace.json";
    fs::create_directories(app.data_dir);
    // A false result here means the damaged text was written.
    ASSERT_FALSE(write_file_atomic(file, text));
    EXPECT_FALSE(load_workspace(app.data));
    EXPECT_EQ(read_file(file), text);
  }
}

TEST(WorkspaceStore, LoadWithoutFileOrFolder) {
  testing::TestApp app;
  EXPECT_FALSE(load_workspace(app.data));
  // A directory named workspace.json is not a regular file, so it loads as nothing.
  fs::create_directories(app.data_dir / "workspace.json");  // not a regular file
  EXPECT_FALSE(load_workspace(app.data));
  app.data_folder_available = false;
  EXPECT_FALSE(load_workspace(app.data));
}

TEST(WorkspaceStore, SaveFailuresCarryTheSystemText) {
  // Both places stay unwritable for root too, so the test holds in any account.
  {
    // Placing a regular file where the data folder belongs makes creating the folder fail with
    // ENOTDIR.
    testing::TestApp app;
    fs::create_directories(app.data_dir.parent_path());
    ASSERT_FALSE(write_file_atomic(app.data_dir, "a file where the folder should be"));
    Status s = save_workspace(app.data, kAcme);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), std::strerror(ENOTDIR));
  }
  {
    testing::TestApp app;
    // A non-empty directory occupies the file's name, so the save fails with EISDIR. It must also
    // leave no temporary file beside it.
    fs::create_directories(app.data_dir / "workspace.json" / "occupied");
    Status s = save_workspace(app.data, kAcme);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), std::strerror(EISDIR));
    EXPECT_EQ(entries(app.data_dir), 1);
  }
  {
    testing::TestApp app;
    // With no settings folder the error is a fixed message rather than system text.
    app.data_folder_available = false;
    Status s = save_workspace(app.data, kAcme);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "설정 폴더를 찾지 못했습니다.");
  }
}

TEST(WorkspaceStore, SaveReplacesAndDeleteClears) {
  testing::TestApp app;
  Workspace other = kAcme;
  other.code = "beta";
  ASSERT_TRUE(save_workspace(app.data, kAcme).ok());
  ASSERT_TRUE(save_workspace(app.data, other).ok());
  EXPECT_EQ(load_workspace(app.data), other);

  // The in-memory record is set directly so the test can show that delete clears it.
  app.state.workspace.set(other);
  delete_workspace(app.data, app.state);
  EXPECT_FALSE(fs::exists(app.data_dir / "workspace.json"));
  EXPECT_FALSE(app.state.workspace.get());

  // Nothing to remove, or no folder at all: the record is still cleared.
  for (bool folder : {true, false}) {
    // delete must clear the record whether or not the folder exists, even with no file to remove.
    app.data_folder_available = folder;
    app.state.workspace.set(kAcme);
    delete_workspace(app.data, app.state);
    EXPECT_FALSE(app.state.workspace.get());
  }
}

}  // namespace
}  // namespace velnor
