// Text helpers shared by the URL code: UTF-8 decoding with replacement,
// percent-encoding by code point set, percent-decoding.
#pragma once

#include <string>
#include <string_view>

namespace velnor::url::detail {

enum class EncodeSet {
  kC0Control,
  kFragment,
  kQuery,
  kSpecialQuery,
  kPath,
  kUserinfo,
  kComponent,
  kFormUrlencoded,
};

// Whether an ASCII byte is encoded by `set`. Non-ASCII is always encoded.
bool in_encode_set(EncodeSet set, unsigned char c);

void append_utf8(std::string& out, char32_t cp);

// Appends `cp` as UTF-8, percent-encoding each byte that `set` selects.
void append_percent_encoded(std::string& out, char32_t cp, EncodeSet set);

// Percent-encodes every code point of UTF-8 `in` (already valid UTF-8).
std::string percent_encode(std::string_view in, EncodeSet set, bool space_as_plus = false);

// Decodes UTF-8, reading each invalid sequence as U+FFFD the way browsers do
// (one replacement per maximal ill-formed subpart).
std::u32string decode_utf8(std::string_view in);

// Same as decode_utf8 followed by UTF-8 encoding: always yields valid UTF-8.
std::string sanitize_utf8(std::string_view in);

// %XX sequences become bytes; anything else is copied.
std::string percent_decode(std::string_view in);

inline bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }
inline int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

}  // namespace velnor::url::detail
