#pragma once
// Text placed inside markup (XML element content, notification body markup):
// only the characters that would start a tag or an entity are escaped.
#include <string>
#include <string_view>

namespace velnor {

inline std::string escape_markup_text(std::string_view text) {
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

}  // namespace velnor
