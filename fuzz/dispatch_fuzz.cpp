// Command argument reading, reached the way the shell reaches it: a command
// name and the raw body a page posted, against an application of doubles.
// The first byte picks the name (table names and near misses); the rest is
// the body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"
#include "support/fakes.h"

namespace {

using velnor::testing::TestApp;

// The first input byte modulo the table size picks an entry, so byte 10 of 8 entries picks index
// 2. The names the dispatcher accepts are mixed with case, separator and empty variants that it
// must not accept.
constexpr std::string_view kNames[] = {
    "open_workspace", "desktop_notify", "desktop_set_badge", "desktop_flash",
    "Desktop_flash",  "desktop-notify", "desktop_set_badge\0", ""};

// Checks only that each lead byte announces 1 to 4 bytes and is followed by that many 10xxxxxx
// bytes; 0xEA shifted right by 4 is 14, so it starts a 3-byte sequence.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Counts bytes that are not 10xxxxxx, the same lead-byte count truncate_chars uses for its 80 and
// 200 limits.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// One application is shared by every input and is never freed. Its HTTP double answers every
// request with FakeHttpClient::ok(404).
TestApp& app() {
  static TestApp* a = [] {
    auto* t = new TestApp;
    t->make_window();
    t->shell.tray = std::make_shared<velnor::testing::FakeTray>();
    t->state.tray.set(t->shell.tray);
    t->http.handler = [](const velnor::platform::HttpRequest&) {
      return velnor::testing::FakeHttpClient::ok(404);
    };
    return t;
  }();
  return *a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TestApp& a = app();
  const std::string_view name = kNames[data[0] % std::size(kNames)];
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The application outlives each input, so the unread count is recorded and the toast list
  // emptied to judge only this input's effect.
  const std::uint32_t unread_before = a.state.unread.get();
  a.notifier.shown.clear();
  int replies = 0;
  velnor::CommandReply last;
  const bool handled = velnor::dispatch_command(a.ctx, name, body, [&](velnor::CommandReply r) {
    ++replies;
    last = std::move(r);
  });
  // Runs the task spawned for open_workspace so that its reply arrives before the checks below.
  a.runtime.run_until_idle();

  if (!handled) {
    // An unhandled name must not reply, and desktop_flash ignores its body, so it must always be
    // handled.
    if (replies != 0 || name == "desktop_flash") std::abort();
    return 0;
  }
  if (replies != 1) {
    std::fprintf(stderr, "%d replies\n", replies);
    std::abort();
  }
  if (!last.ok) {
    // A refused call changes nothing.
    if (a.state.unread.get() != unread_before || !a.notifier.shown.empty()) std::abort();
    if (last.error.empty()) std::abort();
  }
  for (const auto& t : a.notifier.shown) {
    if (!valid_utf8(t.title) && valid_utf8(std::string(body))) {
      std::fprintf(stderr, "toast title is not UTF-8\n");
      std::abort();
    }
    if (code_points(t.title) > 80 || code_points(t.body) > 200) std::abort();
  }
  return 0;
}
