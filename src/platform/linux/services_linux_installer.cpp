// Starts a verified update installer as a process of its own: detached from
// this one (double fork, new session), so that it keeps running after the
// program exits to let itself be replaced.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/services_linux.h"

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace velnor::linux_backend {
namespace {

// Async-signal-safe: runs between fork and exec.
void report_and_exit(int fd, int err) {
  ssize_t ignored = ::write(fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Every descriptor above stderr is closed at exec; the reporting pipe too.
void cloexec_all_fds() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  long max = ::sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

class DetachedInstaller : public platform::InstallerLauncher {
 public:
  bool launch(const std::filesystem::path& installer, const std::vector<std::string>& args) override {
    // Only this one verified file becomes executable, and only for its owner.
    if (::chmod(installer.c_str(), S_IRWXU) != 0) return false;

    // Everything the children need is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    const std::string program = installer.string();
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(program);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return false;

    const pid_t child = ::fork();
    if (child < 0) {
      ::close(pipefd[0]);
      ::close(pipefd[1]);
      return false;
    }
    if (child == 0) {
      ::close(pipefd[0]);
      if (::setsid() < 0) report_and_exit(pipefd[1], errno);
      const pid_t grandchild = ::fork();
      if (grandchild < 0) report_and_exit(pipefd[1], errno);
      if (grandchild > 0) ::_exit(0);  // the installer is re-parented away from us

      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      ::signal(SIGCHLD, SIG_DFL);
      const int devnull = ::open("/dev/null", O_RDONLY);
      if (devnull < 0) report_and_exit(pipefd[1], errno);
      if (::dup2(devnull, STDIN_FILENO) < 0) report_and_exit(pipefd[1], errno);
      if (devnull != STDIN_FILENO) ::close(devnull);
      cloexec_all_fds();
      if (::chdir("/") != 0) report_and_exit(pipefd[1], errno);
      ::execv(argv[0], argv.data());
      report_and_exit(pipefd[1], errno);
    }

    ::close(pipefd[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file without a report: exec succeeded and closed the pipe.
    int err = 0;
    ssize_t n;
    do {
      n = ::read(pipefd[0], &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    ::close(pipefd[0]);
    if (n != 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

}  // namespace

std::unique_ptr<platform::InstallerLauncher> make_installer_launcher() {
  return std::make_unique<DetachedInstaller>();
}

}  // namespace velnor::linux_backend
