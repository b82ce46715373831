#pragma once
// Small text helpers of the freedesktop services.
#include <string>
#include <string_view>

namespace velnor::linux_backend {

// Text content inside notification body markup: & < > written as entities.
inline std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace velnor::linux_backend
