#pragma once
// The freedesktop D-Bus services of the Linux backend: the tray item
// (StatusNotifierItem + dbusmenu, with an XEmbed fallback), notifications,
// and the launcher entry (unread count, urgency).
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/notifier.h"
#include "platform/tray.h"
#include "support/status.h"

namespace velnor::linux_backend {

// UI thread. Builds the tray item; it stays usable (and registers itself
// later) when no tray host is running yet.
Expected<std::shared_ptr<platform::TrayIcon>> build_linux_tray(const platform::TraySpec& spec);

// Any thread. Notifications through org.freedesktop.Notifications;
// activation callbacks run on the UI thread.
std::shared_ptr<platform::Notifier> make_linux_notifier();

// Any thread. The launcher entry of "kr.velnor.messenger.desktop": count
// (0 hides it) and the urgent flag.
void launcher_entry_update(std::uint32_t count, bool urgent);

}  // namespace velnor::linux_backend
