#pragma once
// Linux forms of the small facilities: XDG autostart entry and the detached
// launch of a verified installer.
#include <filesystem>
#include <memory>

#include "platform/services.h"

namespace velnor::linux_backend {

// The autostart entry $XDG_CONFIG_HOME/autostart/kr.velnor.messenger.desktop
// launching `executable` with "--hidden".
std::unique_ptr<platform::Autostart> make_xdg_autostart(std::filesystem::path executable);

std::unique_ptr<platform::InstallerLauncher> make_installer_launcher();

}  // namespace velnor::linux_backend
