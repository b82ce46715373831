/*
 * Writes a whole file by filling a uniquely named temporary file in the target's folder, then
 * flushing it with fsync, closing it and renaming it over the target. It then syncs the folder so
 * the new name survives a crash. Every failure up to and including the rename removes the
 * temporary file and returns the strerror text for the errno that caused it. read_file reads a
 * regular file in 64 KiB chunks up to a size cap. path_exists only asks stat.
 */
#include "support/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace velnor {
namespace {

// Loops because write may accept fewer bytes than asked. EINTR retries the same chunk; any other
// error returns false with errno still set for the caller.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The name is a leading dot, the target's file name, 16 lowercase hex digits from a per-thread
// generator, and ".tmp", so "settings.json" becomes ".settings.json.<16 hex>.tmp". It stays in the
// target's folder so the rename never crosses file systems.
std::string temp_name(const std::filesystem::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
  return "." + target.filename().string() + "." + suffix + ".tmp";
}

}  // namespace

std::optional<std::string> write_file_atomic(const std::filesystem::path& target,
                                             std::string_view bytes, const WriteFn& write_fn) {
  const std::filesystem::path tmp = target.parent_path() / temp_name(target);
  // O_EXCL makes a name clash fail instead of overwriting another writer's temporary file; there
  // is no retry with a new name.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::string(std::strerror(errno));

  auto fail = [&](int err) -> std::optional<std::string> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::string(std::strerror(err));
  };

  bool ok = write_fn ? write_fn(fd, bytes.data(), bytes.size())
                     : write_all(fd, bytes.data(), bytes.size());
  // A replacement write_fn may return false without setting errno, so an errno of zero is reported
  // as EIO.
  if (!ok) return fail(errno ? errno : EIO);
  // Flushing before the rename means the target name never points at bytes that exist only in
  // cache.
  if (::fsync(fd) != 0) return fail(errno);
  // A failed close cannot go through fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::string(std::strerror(err));
  }
  // rename replaces the target in one step; if it fails, the old target is untouched and only the
  // temporary file is removed.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return std::string(std::strerror(err));
  }
  // Make the rename itself durable; failure here does not undo the write.
  int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::nullopt;
}

// Returns nullopt for a missing file, a directory or other non-regular file, a read error, or
// content over max_size; an empty file gives an empty string.
std::optional<std::string> read_file(const std::filesystem::path& path, std::size_t max_size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    // Checked before appending, so the string never grows past max_size; a file of exactly
    // max_size bytes is still accepted.
    if (out.size() + static_cast<std::size_t>(n) > max_size) {
      ::close(fd);
      return std::nullopt;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace velnor
