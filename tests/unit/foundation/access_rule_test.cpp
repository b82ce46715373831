/*
 * Checks the command access rules. Permission names are built as allow and deny pairs from the
 * command names. The registry lets a caller invoke a command only from the main window, and only
 * as the local page or a granted messenger origin. A deny entry beats an allow. The table test
 * runs every row against one registry twice, first with no runtime grant and then after the first
 * messenger capability is added, so each row records both outcomes.
 */
#include <gtest/gtest.h>

#include "config/permissions.h"

namespace velnor {
namespace {

// Passed to may_invoke as the local origin, so callers equal to it count as the local page.
constexpr const char* kLocal = "velnor-app://local.invalid";

TEST(Permissions, NamesDerivedFromCommands) {
  // All allow names come first, then all deny names, each in command order with underscores turned
  // into hyphens, e.g. open_workspace becomes allow-open-workspace.
  const std::vector<std::string> expected = {
      "allow-open-workspace", "allow-desktop-notify", "allow-desktop-set-badge", "allow-desktop-flash",
      "deny-open-workspace",  "deny-desktop-notify",  "deny-desktop-set-badge",  "deny-desktop-flash"};
  EXPECT_EQ(app_permissions(), expected);
  EXPECT_EQ(messenger_capability(2, "https://corp.example").identifier, "remote-chat-2");
  EXPECT_EQ(messenger_capability(1, "https://corp.example").remote_patterns.at(0), "https://corp.example/*");
}

// The whole access table: page kind x command, before and after the first
// messenger origin is granted.
TEST(AccessRule, Table) {
  // before_grant and after_grant are the expected may_invoke results without and with the
  // messenger capability.
  struct Row {
    const char* caller;
    const char* window;
    const char* command;
    bool before_grant;
    bool after_grant;
  };
  // After the grant, the local page also gains the desktop commands, while open_workspace and
  // app_version stay local-only; the messenger origin matches in lowercase and with an explicit
  // default port 443, but another host, scheme or port, an opaque or empty origin, another window,
  // or a misspelt or unlisted command never passes.
  const Row rows[] = {
      // The local page.
      {kLocal, "main", "open_workspace", true, true},
      {kLocal, "main", "desktop_notify", false, true},
      {kLocal, "main", "desktop_set_badge", false, true},
      {kLocal, "main", "desktop_flash", false, true},
      {kLocal, "main", "app_version", true, true},
      // The granted messenger origin, written differently from the grant.
      {"https://corp.example", "main", "open_workspace", false, false},
      {"https://corp.example", "main", "desktop_notify", false, true},
      {"https://corp.example", "main", "desktop_set_badge", false, true},
      {"https://corp.example", "main", "desktop_flash", false, true},
      {"https://corp.example:443", "main", "desktop_flash", false, true},
      {"https://corp.example", "main", "app_version", false, false},
      // Other pages: another host, scheme, port; opaque origins; other windows.
      {"https://cdn.corp.example", "main", "desktop_notify", false, false},
      {"http://corp.example", "main", "desktop_set_badge", false, false},
      {"https://corp.example:8443", "main", "desktop_flash", false, false},
      {"https://evil.example", "main", "open_workspace", false, false},
      {"null", "main", "desktop_notify", false, false},
      {"", "main", "open_workspace", false, false},
      {"https://corp.example", "other", "desktop_notify", false, false},
      {kLocal, "other", "open_workspace", false, false},
      // Names outside the table, and facilities no page may drive.
      {kLocal, "main", "Open_Workspace", false, false},
      {kLocal, "main", "open-workspace", false, false},
      {kLocal, "main", "autostart_enable", false, false},
      {"https://corp.example", "main", "url_open", false, false},
  };
  CapabilityRegistry registry;
  for (const Row& r : rows)
    EXPECT_EQ(registry.may_invoke(r.command, {r.window, r.caller}, kLocal), r.before_grant)
        << r.caller << " " << r.window << " " << r.command << " (before)";
  // The grant is written in capitals, so the lowercase rows only pass if origin matching ignores
  // case.
  registry.add(messenger_capability(1, "HTTPS://CORP.EXAMPLE"));
  for (const Row& r : rows)
    EXPECT_EQ(registry.may_invoke(r.command, {r.window, r.caller}, kLocal), r.after_grant)
        << r.caller << " " << r.window << " " << r.command << " (after)";
}

TEST(AccessRule, DenyWinsOverAllow) {
  std::vector<Capability> caps{main_capability()};
  // The main capability alone allows open_workspace for the local page; adding an entry that holds
  // deny-open-workspace for the same window must turn the answer to false.
  caps.push_back(Capability{"deny", {"main"}, {}, true, {"deny-open-workspace"}});
  EXPECT_FALSE(may_invoke("open_workspace", {"main", kLocal}, caps, kLocal));
}

}  // namespace
}  // namespace velnor
