#pragma once
// Desktop notifications. Every notification is separate and silent.
#include <functional>
#include <string>

namespace velnor::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Any thread. Shows one notification with plain-text title and body.
  // `on_activated` runs on the UI thread when the user activates it; failures
  // are silent.
  virtual void show(const std::string& title, const std::string& body,
                    std::function<void()> on_activated) = 0;
};

}  // namespace velnor::platform
