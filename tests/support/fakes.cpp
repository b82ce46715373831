/*
 * Implements the test doubles: a task queue on a virtual clock, an HTTP client that answers from a
 * script through that queue, window and shell fakes that record their calls, a temporary folder
 * that removes itself, and a TestApp that wires them all into one context. VirtualRuntime keeps
 * its items unsorted and picks the earliest by due time, then by posting order, so tasks with
 * equal due times run first in, first out. Replies from FakeHttpClient arrive only when a test
 * drives the runtime with run_ready, advance or run_until_idle.
 */
#include "support/fakes.h"

#include <algorithm>
#include <random>

namespace velnor::testing {

void VirtualRuntime::post(std::function<void()> fn) { post_after(std::chrono::milliseconds(0), std::move(fn)); }

void VirtualRuntime::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  // seq_ grows with every post and breaks ties between equal due times, which keeps posting order.
  queue_.push_back({now_ + delay, seq_++, std::move(fn)});
}

// Does a linear scan for the earliest item. It returns false when the queue is empty or when even
// the earliest item is still in the future.
bool VirtualRuntime::pop_due(Item& out) {
  auto it = std::min_element(queue_.begin(), queue_.end(), [](const Item& a, const Item& b) {
    return a.due != b.due ? a.due < b.due : a.seq < b.seq;
  });
  if (it == queue_.end() || it->due > now_) return false;
  out = std::move(*it);
  queue_.erase(it);
  return true;
}

// A task that posts with zero delay is due at once, so it also runs within this same call.
void VirtualRuntime::run_ready() {
  Item item;
  while (pop_due(item)) item.fn();
}

// Example: with now 0, timers at 100 and 250, and advance(200), the clock stops at 100 to run the
// first timer, then stops at 200. The 250 timer stays queued. Each callback sees now() equal to
// its own due time.
void VirtualRuntime::advance(std::chrono::milliseconds d) {
  const auto end = now_ + d;
  for (;;) {
    run_ready();
    auto it = std::min_element(queue_.begin(), queue_.end(),
                               [](const Item& a, const Item& b) { return a.due < b.due; });
    if (it == queue_.end() || it->due > end) break;
    now_ = it->due;
  }
  // The clock ends exactly at now + d, even when no timer fell on that time.
  now_ = end;
  run_ready();
}

// Unlike advance, this leaves the clock at the last timer it ran, not at now + limit. The limit
// stops a timer that keeps rescheduling itself.
void VirtualRuntime::run_until_idle(std::chrono::milliseconds limit) {
  const auto end = now_ + limit;
  for (;;) {
    run_ready();
    if (queue_.empty()) return;
    auto it = std::min_element(queue_.begin(), queue_.end(),
                               [](const Item& a, const Item& b) { return a.due < b.due; });
    if (it->due > end) return;
    now_ = it->due;
  }
}

void FakeHttpClient::fetch(platform::HttpRequest request,
                           std::function<void(platform::HttpResponse)> done) {
  requests.push_back({request, rt_.now()});
  // The reply is built at once, while the request is made, but it is delivered later.
  platform::HttpResponse r = handler ? handler(request) : no_response();
  // The reply is posted rather than called, so done never runs inside fetch itself.
  rt_.post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
}

platform::HttpResponse FakeHttpClient::ok(int status, std::string body) {
  platform::HttpResponse r;
  r.kind = platform::HttpResponse::Kind::Complete;
  r.status = status;
  r.body = std::move(body);
  return r;
}

platform::HttpResponse FakeHttpClient::no_response() {
  platform::HttpResponse r;
  r.kind = platform::HttpResponse::Kind::NoResponse;
  r.error = "Could not connect to server";
  return r;
}

void FakeMainWindow::set_unread_overlay(std::uint32_t count, const RgbaImage* badge) {
  overlay_count = count;
  // Example: a count of 2 with a badge is recorded as "overlay:2+image", and a count of 0 without
  // one as "overlay:0".
  calls.push_back("overlay:" + std::to_string(count) + (badge ? "+image" : ""));
}

Status FakeShell::create_main_window(const platform::MainWindowSpec& spec) {
  // The call is logged before the failure check, so a failed attempt also shows up in the log.
  log.push_back("create_main_window:" + spec.initial_page + (spec.visible ? ":visible" : ":hidden"));
  if (fail_window) return Status::failure("window could not be created");
  window_spec = spec;
  window = std::make_shared<FakeMainWindow>();
  return Status::success();
}

Expected<std::shared_ptr<platform::TrayIcon>> FakeShell::build_tray(const platform::TraySpec& spec) {
  log.push_back("build_tray");
  if (fail_tray) return Expected<std::shared_ptr<platform::TrayIcon>>::failure("tray could not be built");
  tray = std::make_shared<FakeTray>();
  tray->spec = spec;
  tray->tooltip = spec.tooltip;
  tray->icon = spec.icon;
  // Only Check entries are copied, so the checked map starts from the spec's own state before any
  // set_checked call.
  for (const auto& e : spec.menu)
    if (e.kind == platform::TrayMenuEntry::Kind::Check) tray->checked[e.id] = e.checked;
  return std::shared_ptr<platform::TrayIcon>(tray);
}

TempDir::TempDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("velnor-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // The error_code overloads are used so that the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

TestApp::TestApp()
    : data_dir(tmp.path() / "data" / "kr.velnor.messenger"),
      data([this]() -> std::optional<std::filesystem::path> {
        if (!data_folder_available) return std::nullopt;
        return data_dir;
      }),
      ctx{build_settings(), state,  data,           capabilities, shell,      runtime,
          http,             notifier, autostart, single_instance, url_opener, installer} {}

FakeMainWindow& TestApp::make_window() {
  (void)shell.create_main_window(platform::MainWindowSpec{});
  // The log is cleared so that a test's checks see only the shell calls made after this point.
  shell.log.clear();
  return *shell.window;
}

}  // namespace velnor::testing
