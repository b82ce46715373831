// Start at log-on through the freedesktop autostart folder: one desktop entry
// in $XDG_CONFIG_HOME/autostart that session managers start at log-in.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/linux/services_linux.h"
#include "support/atomic_file.h"

namespace velnor::linux_backend {
namespace {

constexpr const char* kEntryName = "kr.velnor.messenger.desktop";

std::optional<std::filesystem::path> autostart_dir() {
  // Relative XDG values are invalid by the base-directory rules and ignored.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/')
    return std::filesystem::path(x) / "autostart";
  const char* home = std::getenv("HOME");
  std::string h = home && home[0] == '/' ? home : "";
  if (h.empty())
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') h = pw->pw_dir;
  if (h.empty()) return std::nullopt;
  return std::filesystem::path(h) / ".config" / "autostart";
}

// Desktop entry values are UTF-8 without control characters; a path that is
// not cannot be written into an entry that would launch it exactly.
bool representable(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (len == 0 || c > 0xf4 || i + len > s.size()) return false;
    std::uint32_t cp = c & (0x3f >> (len - 1));
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

// The Exec value for one program path. Two levels of escaping: the Exec
// quoting rules (inside double quotes, '"', '`', '$' and '\' take a
// backslash; '%' is written "%%"), then the string-value rule that every '\'
// of the value is written "\\".
std::string exec_value(const std::string& program) {
  std::string quoted;
  // GLib checks that the program of an entry exists before it expands "%%",
  // so a program path with '%' would never be started by GLib-based
  // sessions; env takes the first place then and receives the real path.
  if (program.find('%') != std::string::npos) quoted = "/usr/bin/env ";
  quoted += '"';
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\" --hidden";
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// An entry counts unless its [Desktop Entry] group hides it or switches it
// off for the session.
bool entry_active(std::string_view text) {
  bool in_main_group = false;
  bool seen_group = false;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_main_group = line == "[Desktop Entry]";
      seen_group |= in_main_group;
      continue;
    }
    if (!in_main_group) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return seen_group;
}

class XdgAutostart : public platform::Autostart {
 public:
  explicit XdgAutostart(std::filesystem::path executable) : executable_(std::move(executable)) {}

  bool enable() override {
    if (!executable_.is_absolute() || !representable(executable_.string())) return false;
    auto dir = autostart_dir();
    if (!dir) return false;
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name=벨노르 메신저\n"
        "Comment=로그인할 때 벨노르 메신저를 트레이에서 시작합니다\n"
        "Exec=" + exec_value(executable_.string()) + "\n"
        "Icon=kr.velnor.messenger\n"
        "Terminal=false\n"
        "NoDisplay=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    return !write_file_atomic(*dir / kEntryName, entry).has_value();
  }

  bool disable() override {
    auto dir = autostart_dir();
    if (!dir) return false;
    std::error_code ec;
    std::filesystem::remove(*dir / kEntryName, ec);
    return !ec;
  }

  std::optional<bool> is_enabled() override {
    auto dir = autostart_dir();
    if (!dir) return std::nullopt;
    const auto path = *dir / kEntryName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      if (ec && ec != std::errc::no_such_file_or_directory) return std::nullopt;
      return false;
    }
    auto text = read_file(path, 1024 * 1024);
    if (!text) return std::nullopt;
    return entry_active(*text);
  }

 private:
  std::filesystem::path executable_;
};

}  // namespace

std::unique_ptr<platform::Autostart> make_xdg_autostart(std::filesystem::path executable) {
  return std::make_unique<XdgAutostart>(std::move(executable));
}

}  // namespace velnor::linux_backend
