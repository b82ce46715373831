#pragma once
// Small desktop facilities: start at log-on, single instance, URL opener and
// the update installer launch.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velnor::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Any thread. Registers the program to start at log-on with "--hidden".
  virtual bool enable() = 0;
  // Any thread. Removes the registration.
  virtual bool disable() = 0;
  // Any thread. Whether a registration is present and active; nullopt when
  // it cannot be read.
  virtual std::optional<bool> is_enabled() = 0;
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // UI thread. Gives up this process's claim so that a new process of the
  // program runs as the primary instance.
  virtual void release() = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Any thread. Hands the URL to the desktop's default handler for its
  // scheme; returns whether the hand-over was accepted.
  virtual bool open(const std::string& url) = 0;
};

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // Any thread. Starts a verified installer detached from this process.
  virtual bool launch(const std::filesystem::path& installer,
                      const std::vector<std::string>& args) = 0;
};

}  // namespace velnor::platform
