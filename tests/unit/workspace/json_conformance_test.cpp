#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <vector>

#include "support/atomic_file.h"
#include "workspace/workspace_json.h"

namespace velnor {
namespace {

// Every file of the JSON conformance suite: y_ must be read as JSON (and then
// refused only because no such file is a complete record), n_ must be refused
// as not JSON, and so must the i_string_ files (lone surrogates, broken or
// non-UTF-8 text), which would otherwise hand invalid UTF-8 on; other i_ files
// may go either way but must not bring the reader down.
TEST(WorkspaceJson, ConformanceSuite) {
  const std::filesystem::path dir =
      std::filesystem::path(VELNOR_SHARED_TESTDATA) / "jsontestsuite" / "test_parsing";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;

  struct Expect {
    std::string_view prefix;
    std::optional<WorkspaceReadFailure> failure;  // none: either outcome is fine
    int seen = 0, as_json = 0, not_json = 0;
  };
  Expect table[] = {
      {"y_", WorkspaceReadFailure::kNotWorkspace},
      {"n_", WorkspaceReadFailure::kNotJson},
      {"i_string_", WorkspaceReadFailure::kNotJson},
      {"i_", std::nullopt},
  };

  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());

  for (const auto& file : files) {
    const std::string name = file.filename().string();
    auto row = std::find_if(std::begin(table), std::end(table),
                            [&](const Expect& x) { return name.starts_with(x.prefix); });
    if (row == std::end(table)) continue;
    const auto bytes = read_file(file);
    ASSERT_TRUE(bytes) << name;

    const WorkspaceRead r = read_workspace_json(*bytes);
    ++row->seen;
    EXPECT_FALSE(r.workspace) << name;
    (r.failure == WorkspaceReadFailure::kNotJson ? row->not_json : row->as_json)++;
    if (row->failure) {
      EXPECT_EQ(r.failure, *row->failure) << name;
    }
  }

  for (const auto& row : table) {
    EXPECT_GT(row.seen, 0) << row.prefix << " files missing";
    std::cout << row.prefix << ": " << row.seen << " files, " << row.as_json << " read as JSON, "
              << row.not_json << " refused as not JSON\n";
  }
}

}  // namespace
}  // namespace velnor
