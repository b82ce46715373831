#pragma once
// Whole-file writes that never leave a torn file behind: the bytes go to a
// temporary file in the same folder, are flushed, and the temporary file is
// renamed over the target. A crash or a full disk keeps the previous file.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velnor {

// Low-level write used by write_file_atomic; replaceable in tests to simulate
// a failure part of the way through. Returns false and sets errno on failure.
using WriteFn = std::function<bool(int fd, const char* data, std::size_t size)>;

// Returns std::nullopt on success, otherwise the operating system's own
// error text (strerror), unchanged.
std::optional<std::string> write_file_atomic(const std::filesystem::path& target,
                                             std::string_view bytes,
                                             const WriteFn& write_fn = {});

// Reads a whole regular file; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path,
                                     std::size_t max_size = 64u * 1024 * 1024);

// True when the file system can report metadata for the path.
bool path_exists(const std::filesystem::path& path);

}  // namespace velnor
