// The detached launch of a verified installer, observed from the installer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/services_linux.h"
#include "process.h"
#include "support/atomic_file.h"
#include "support/fakes.h"

namespace velnor {
namespace {

using testing::TempDir;
using testing::wait_for_file;

// Reports its arguments, session, stdin and open descriptors, one per line.
constexpr const char* kProbe =
    "#!/bin/sh\n"
    "out=\"$VELNOR_PROBE_OUT\"\n"
    "{\n"
    "  printf 'args='; printf '%s|' \"$@\"; echo\n"
    "  echo \"sid=$(cut -d ' ' -f 6 /proc/$$/stat)\"\n"
    "  echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
    "  echo \"fds=$(ls /proc/$$/fd | tr '\\n' ' ')\"\n"
    "} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

// Returns the text after the first "key=" up to the next newline, or to the end of the text when
// there is none (substr clamps the length). It returns an empty string when the key is absent.
std::string line_value(const std::string& text, const std::string& key) {
  auto at = text.find(key + "=");
  if (at == std::string::npos) return {};
  at += key.size() + 1;
  return text.substr(at, text.find('\n', at) - at);
}

TEST(InstallerLaunch, StartsDetachedWithOnlyTheGivenArguments) {
  TempDir dir;
  const auto out = dir.path() / "probe.out";
  ::setenv("VELNOR_PROBE_OUT", out.c_str(), 1);
  const auto installer = dir.path() / "installer.run";
  ASSERT_FALSE(write_file_atomic(installer, kProbe).has_value());
  // Mode 0600 is not executable, so launch has to make the file runnable itself. The stat at the
  // end expects 0700.
  ASSERT_EQ(::chmod(installer.c_str(), 0600), 0);  // as the updater stores it

  // A descriptor this process holds without close-on-exec must not leak.
  // A high number, clear of what the shell itself opens.
  const int zero = ::open("/dev/zero", O_RDONLY);
  // F_DUPFD returns the lowest free descriptor of at least 40, and the copy is not close-on-exec.
  // The probe's descriptor list must not contain it.
  const int leaky = ::fcntl(zero, F_DUPFD, 40);
  ::close(zero);
  ASSERT_GE(leaky, 40);

  auto launcher = linux_backend::make_installer_launcher();
  EXPECT_TRUE(launcher->launch(installer, {"--passive", "two words"}));
  ::close(leaky);

  auto report = wait_for_file(out);
  ASSERT_TRUE(report);
  // printf ends each argument with "|", so "two words" arriving whole shows that no shell split
  // it.
  EXPECT_EQ(line_value(*report, "args"), "--passive|two words|");
  // A session id different from this process's own shows that the installer was started in a new
  // session.
  EXPECT_NE(line_value(*report, "sid"), std::to_string(::getsid(0)));
  EXPECT_EQ(line_value(*report, "stdin"), "/dev/null");
  // The list is space-separated, so the leading space lets " 40 " match whole numbers only, never
  // a number like 140.
  const std::string fds = " " + line_value(*report, "fds");
  EXPECT_EQ(fds.find(" " + std::to_string(leaky) + " "), std::string::npos) << fds;

  struct stat st {};
  ASSERT_EQ(::stat(installer.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::unsetenv("VELNOR_PROBE_OUT");
}

// Each of these must make launch fail: a bogus ELF header, a missing interpreter, a folder, and a
// file that does not exist.
TEST(InstallerLaunch, ReportsFilesThatCannotBeStarted) {
  TempDir dir;
  const auto garbage = dir.path() / "garbage.bin";
  ASSERT_FALSE(write_file_atomic(garbage, std::string("\x7f" "ELF\x01\x02 not really")).has_value());
  const auto bad_interpreter = dir.path() / "bad-interpreter.run";
  ASSERT_FALSE(write_file_atomic(bad_interpreter, "#!/nonexistent/shell\n").has_value());
  std::filesystem::create_directories(dir.path() / "folder");

  auto launcher = linux_backend::make_installer_launcher();
  for (const auto& p : {garbage, bad_interpreter, dir.path() / "folder", dir.path() / "missing.run"})
    EXPECT_FALSE(launcher->launch(p, {"--passive"})) << p;
}

}  // namespace
}  // namespace velnor
