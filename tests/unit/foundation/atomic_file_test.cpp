/*
 * Checks write_file_atomic, which returns an empty optional on success (hence ASSERT_FALSE) and
 * the system's error text on failure. The tests check that a new write replaces the whole file,
 * and that a write failing part way keeps the old content and leaves no extra file. A missing
 * parent folder reports ENOENT.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/atomic_file.h"
#include "support/fakes.h"

namespace velnor {
namespace {

TEST(AtomicFile, ReplacesWholeFile) {
  testing::TempDir tmp;
  auto target = tmp.path() / "workspace.json";
  ASSERT_FALSE(write_file_atomic(target, "first version, long"));
  // The shorter second text shows the old file is replaced, not overwritten in place, which would
  // leave the tail of the first text.
  ASSERT_FALSE(write_file_atomic(target, "second"));
  EXPECT_EQ(read_file(target), "second");
}

TEST(AtomicFile, FailureHalfWayKeepsOldContent) {
  testing::TempDir tmp;
  auto target = tmp.path() / "workspace.json";
  ASSERT_FALSE(write_file_atomic(target, "old content"));
  // Writes half of the bytes, then fails as a full disk would.
  WriteFn half = [](int fd, const char* data, std::size_t size) {
    (void)!::write(fd, data, size / 2);
    // The error text is expected to come from errno, so the fake write sets it before failing.
    errno = ENOSPC;
    return false;
  };
  auto err = write_file_atomic(target, "new content that never fully lands", half);
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, std::string(std::strerror(ENOSPC)));
  EXPECT_EQ(read_file(target), "old content");
  // Exactly one entry means the partly written temporary file was removed.
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(tmp.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(AtomicFile, ReportsSystemErrorText) {
  testing::TempDir tmp;
  auto err = write_file_atomic(tmp.path() / "missing-folder" / "f", "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, std::string(std::strerror(ENOENT)));
}

}  // namespace
}  // namespace velnor
