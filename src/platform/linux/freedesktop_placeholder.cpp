// Placeholder until the D-Bus services land.
#include "platform/linux/freedesktop.h"

namespace velnor::linux_backend {
namespace {
// Accepts every tray update and discards it, so callers can drive a tray that shows nothing.
class NullTray : public platform::TrayIcon {
 public:
  void set_tooltip(const std::string&) override {}
  void set_icon(const RgbaImage&) override {}
  void set_checked(const std::string&, bool) override {}
};
// Drops every notification, and on_activated is never called.
class NullNotifier : public platform::Notifier {
 public:
  void show(const std::string&, const std::string&, std::function<void()>) override {}
};
}  // namespace

// Always succeeds, so callers get a usable tray object.
Expected<std::shared_ptr<platform::TrayIcon>> build_linux_tray(const platform::TraySpec&) {
  return std::shared_ptr<platform::TrayIcon>(std::make_shared<NullTray>());
}
std::shared_ptr<platform::Notifier> make_linux_notifier() { return std::make_shared<NullNotifier>(); }
// Discards the count and the urgent flag.
void launcher_entry_update(std::uint32_t, bool) {}

}  // namespace velnor::linux_backend
