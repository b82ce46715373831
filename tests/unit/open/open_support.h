#pragma once
// Shared pieces of the opening and reconnect tests: answers of a scripted
// directory, an event log across window, tray and network, and a way to
// finish a task on the virtual runtime.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/png.h"
#include "support/fakes.h"
#include "workspace/workspace_json.h"

namespace velnor::testing {

inline Workspace acme(std::string base_url = "https://corp.example") {
  return Workspace{"acme", "에이씨엠이", std::move(base_url), "/chat-window", std::nullopt};
}

inline platform::HttpResponse directory_answer(const Workspace& ws) {
  return FakeHttpClient::ok(200, workspace_to_json(ws));
}

inline std::string small_png() {
  return *encode_png(RgbaImage{std::vector<std::uint8_t>(4 * 4 * 4, 0xC0), 4, 4});
}

inline bool is_lookup(const platform::HttpRequest& r) {
  return r.url.starts_with(build_settings().directory_endpoint + "?code=");
}

// Window and tray doubles that also write one shared, ordered log.
struct EventLog {
  std::vector<std::string> events;
};

class LoggingWindow : public FakeMainWindow {
 public:
  explicit LoggingWindow(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
  void set_icon(const RgbaImage& image) override {
    FakeMainWindow::set_icon(image);
    log_->events.push_back("window-icon");
  }
  void navigate(const std::string& url) override {
    FakeMainWindow::navigate(url);
    log_->events.push_back("navigate:" + url);
  }

 private:
  std::shared_ptr<EventLog> log_;
};

class LoggingTray : public FakeTray {
 public:
  explicit LoggingTray(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
  void set_tooltip(const std::string& text) override {
    FakeTray::set_tooltip(text);
    log_->events.push_back("tooltip:" + text);
  }

 private:
  std::shared_ptr<EventLog> log_;
};

// Finishes `task` on the virtual runtime, moving the clock as far as needed.
template <typename T>
std::optional<T> finish(VirtualRuntime& rt, Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  rt.spawn([](Task<T> t, std::shared_ptr<std::optional<T>> o) -> Task<void> {
    o->emplace(co_await std::move(t));
  }(std::move(task), out));
  rt.run_until_idle();
  return *out;
}

// The runtime capabilities added so far, as "id pattern" texts.
inline std::vector<std::string> grants(const CapabilityRegistry& registry) {
  std::vector<std::string> out;
  for (const auto& c : registry.snapshot())
    if (c.identifier.starts_with("remote-chat-"))
      out.push_back(c.identifier + " " + (c.remote_patterns.empty() ? "" : c.remote_patterns[0]));
  return out;
}

}  // namespace velnor::testing
