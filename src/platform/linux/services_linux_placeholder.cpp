// Placeholder until the facilities land.
#include "platform/linux/services_linux.h"

namespace velnor::linux_backend {
namespace {
// Changes nothing: enable and disable report failure, and is_enabled gives no answer rather than
// false.
class NullAutostart : public platform::Autostart {
 public:
  bool enable() override { return false; }
  bool disable() override { return false; }
  std::optional<bool> is_enabled() override { return std::nullopt; }
};
// Every launch fails without touching the installer file.
class NullInstaller : public platform::InstallerLauncher {
 public:
  bool launch(const std::filesystem::path&, const std::vector<std::string>&) override { return false; }
};
}  // namespace

// The path is ignored; both factories hand out these do-nothing implementations.
std::unique_ptr<platform::Autostart> make_xdg_autostart(std::filesystem::path) {
  return std::make_unique<NullAutostart>();
}
std::unique_ptr<platform::InstallerLauncher> make_installer_launcher() {
  return std::make_unique<NullInstaller>();
}

}  // namespace velnor::linux_backend
