/*
 * Builds one 128-entry ASCII table per EncodeSet at compile time and uses it to percent-encode
 * single code points or whole byte strings. Bytes of 0x80 and above are always escaped.
 * decode_utf8 turns bytes into code points and replaces ill-formed sequences with U+FFFD.
 * sanitize_utf8 and append_percent_encoded re-encode code points through append_utf8.
 * percent_decode is the byte-level inverse: it turns valid %XX triples into bytes without checking
 * that the result is UTF-8.
 */
#include "url/text.h"

#include <array>

namespace velnor::url::detail {
namespace {

using Table = std::array<bool, 128>;

// Every set starts from the C0 controls and DEL. From kPath on, each case contains all characters
// of the case before it plus more.
constexpr Table make_table(EncodeSet set) {
  Table t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;  // C0 controls
  t[0x7F] = true;
  auto add = [&t](std::string_view chars) {
    for (char c : chars) t[static_cast<unsigned char>(c)] = true;
  };
  switch (set) {
    case EncodeSet::kC0Control:
      break;
    case EncodeSet::kFragment:
      add(" \"<>`");
      break;
    case EncodeSet::kQuery:
      add(" \"#<>");
      break;
    case EncodeSet::kSpecialQuery:
      add(" \"#<>'");
      break;
    case EncodeSet::kPath:
      add(" \"#<>?^`{}");
      break;
    case EncodeSet::kUserinfo:
      add(" \"#<>?^`{}/:;=@[\\]|");
      break;
    case EncodeSet::kComponent:
      add(" \"#<>?^`{}/:;=@[\\]|$%&+,");
      break;
    case EncodeSet::kFormUrlencoded:
      add(" \"#<>?^`{}/:;=@[\\]|$%&+,!'()~");
      break;
  }
  return t;
}

// Indexed by the enum's numeric value, so this order must match the declaration order of
// EncodeSet.
constexpr std::array<Table, 8> kTables = {
    make_table(EncodeSet::kC0Control),    make_table(EncodeSet::kFragment),
    make_table(EncodeSet::kQuery),        make_table(EncodeSet::kSpecialQuery),
    make_table(EncodeSet::kPath),         make_table(EncodeSet::kUserinfo),
    make_table(EncodeSet::kComponent),    make_table(EncodeSet::kFormUrlencoded),
};

constexpr char kHex[] = "0123456789ABCDEF";

// Writes %HH with uppercase hex digits, high nibble first; 0xE9 becomes "%E9".
void append_escaped_byte(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

}  // namespace

// Bytes 0x80 and above count as encoded without a lookup, which also keeps the table index below
// 128.
bool in_encode_set(EncodeSet set, unsigned char c) {
  return c >= 0x80 || kTables[static_cast<std::size_t>(set)][c];
}

// Picks 1 to 4 bytes by range and spreads the bits over lead and continuation bytes; U+00E9
// becomes 0xC3 0xA9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ASCII is escaped only if the set selects it. For any other code point every UTF-8 byte is
// escaped, so U+00E9 becomes "%C3%A9" under every set.
void append_percent_encoded(std::string& out, char32_t cp, EncodeSet set) {
  if (cp < 0x80) {
    if (kTables[static_cast<std::size_t>(set)][cp]) {
      append_escaped_byte(out, static_cast<unsigned char>(cp));
    } else {
      out.push_back(static_cast<char>(cp));
    }
    return;
  }
  std::string bytes;
  append_utf8(bytes, cp);
  for (char b : bytes) append_escaped_byte(out, static_cast<unsigned char>(b));
}

// Works on bytes, not code points. space_as_plus is checked first, so ' ' becomes '+' even in sets
// that would escape it, while a literal '+' is escaped only by sets containing it, such as
// kFormUrlencoded.
std::string percent_encode(std::string_view in, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(in.size());
  for (char ch : in) {
    auto b = static_cast<unsigned char>(ch);
    if (space_as_plus && b == ' ') {
      out.push_back('+');
    } else if (in_encode_set(set, b)) {
      append_escaped_byte(out, b);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::u32string decode_utf8(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int needed = 0;
    char32_t cp = 0;
    // Allowed range for the next continuation byte. It is narrowed only for the byte right after
    // E0, ED, F0 or F4, which rejects overlong forms, surrogates and values above U+10FFFF.
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
      needed = 2;
      cp = b & 0xF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
      needed = 3;
      cp = b & 0x7;
    } else {
      // C0, C1, F5 to FF and stray continuation bytes each give one U+FFFD and consume one byte.
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    ++i;
    bool ok = true;
    // A truncated or broken sequence yields one U+FFFD for the bytes consumed so far; "\xE2\x28"
    // gives U+FFFD then '('.
    for (int k = 0; k < needed; ++k) {
      if (i >= n) {
        ok = false;
        break;
      }
      auto c = static_cast<unsigned char>(in[i]);
      if (c < lower || c > upper) {
        ok = false;  // the offending byte is read again as the start of a sequence
        break;
      }
      // Only the first continuation byte has a narrowed range; later ones use 80 to BF.
      lower = 0x80;
      upper = 0xBF;
      cp = (cp << 6) | (c & 0x3F);
      ++i;
    }
    out.push_back(ok ? cp : U'\uFFFD');
  }
  return out;
}

std::string sanitize_utf8(std::string_view in) {
  bool ascii = true;
  for (char c : in) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Pure ASCII is already valid UTF-8 and is returned as a copy without decoding.
  if (ascii) return std::string(in);
  std::string out;
  // The extra room is there because each replaced byte grows to the three bytes of U+FFFD.
  out.reserve(in.size() + 8);
  for (char32_t cp : decode_utf8(in)) append_utf8(out, cp);
  return out;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The test i + 2 < size requires both hex digits to exist. "%4" at the end or "%zz" is copied
    // as-is, while "%41" becomes 'A'.
    if (in[i] == '%' && i + 2 < in.size() && hex_value(static_cast<unsigned char>(in[i + 1])) >= 0 &&
        hex_value(static_cast<unsigned char>(in[i + 2])) >= 0) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(in[i + 2]))));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

}  // namespace velnor::url::detail
