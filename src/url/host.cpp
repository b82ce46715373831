// Host parsing: domains (through IDNA), IPv4 in its many legacy spellings,
// bracketed IPv6, and opaque hosts of non-special schemes.
#include <unicode/uidna.h>
#include <unicode/utypes.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/text.h"
#include "url/url.h"

namespace velnor::url {
namespace {

using detail::hex_value;
using detail::is_ascii_digit;
using detail::is_ascii_hex;

// Characters that may never appear in any host, opaque ones included; '%' is not listed because
// opaque hosts keep their percent escapes.
bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Domains also reject every C0 control, '%' and DEL; this runs on the ASCII result of the
// conversion, after percent-decoding.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---------------------------------------------------------------- IPv4

struct Ipv4Number {
  std::uint64_t value = 0;  // saturates well above 2^32, enough for every range check
};

// nullopt on failure. Accepts decimal, 0-prefixed octal and 0x-prefixed hex.
std::optional<Ipv4Number> parse_ipv4_number(std::string_view s) {
  // An empty part is not a number, so "1..2" is rejected.
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // The prefix picks the radix: "0x1f" is 31, "017" is 15 and "17" is 17. A lone "0" stays
  // decimal, and "0x" alone reads as 0 because the loop sees no digits.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  Ipv4Number n;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    int d = hex_value(c);
    // Digits are checked against the radix, so "08" fails because 8 is not an octal digit.
    if (d < 0 || d >= radix) return std::nullopt;
    // Once the value reaches 2^40 it stops growing. Every IPv4 limit is at most 2^32, so a
    // saturated value still fails its range check, and the multiplication cannot overflow.
    if (n.value < kCap) n.value = n.value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
  }
  return n;
}

// Always returns at least one part: "a.b." gives "a", "b" and an empty last part, and "" gives one
// empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      break;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// A domain whose last label is numeric must be read as IPv4 (or rejected):
// otherwise "0x7f.1" could name a different host here than in the engine.
bool ends_in_a_number(std::string_view domain) {
  // One trailing dot is ignored, so "1.2.3.4." is judged by "4"; an empty domain has an empty last
  // label and returns false.
  std::string_view rest = domain;
  if (!rest.empty() && rest.back() == '.') {
    if (rest.size() == 1) return false;  // a lone empty label
    rest.remove_suffix(1);
  }
  const std::size_t dot = rest.rfind('.');
  std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(static_cast<unsigned char>(c));
    if (all_digits) return true;
  }
  // A last label such as "0x7f" also counts as numeric, while "0x7g" or "foo" does not.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // One trailing dot is allowed by dropping its empty last part; an empty part anywhere else fails
  // in parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(n->value);
  }
  // Every part but the last names a single byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills the remaining bytes: with one number it must be below 2^32, and with
  // four numbers below 2^8.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  // The earlier numbers go into the top bytes in order, the first at bits 24 to 31.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

// ---------------------------------------------------------------- IPv6

using Ipv6 = std::array<std::uint16_t, 8>;

// compress records the piece index where "::" stood, and the pieces after it are later moved to
// the end. For "1::2", piece 0 gets 1, and the second ':' advances to piece 2 and sets compress
// there. Piece 2 gets 2, and the swap moves it to piece 7, giving 1:0:0:0:0:0:0:2.
std::optional<Ipv6> parse_ipv6(std::string_view in) {
  Ipv6 address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(in[i]) : -1; };

  // A leading colon is valid only as "::", which starts compression at piece 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" fails.
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits form a piece; a fifth digit is left over and then fails as an
    // unexpected character.
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<char32_t>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char32_t>(at(p))));
      ++p;
      ++length;
    }
    // A '.' means the digits just read begin a dotted IPv4 tail: the pointer rewinds over them and
    // they are read again as decimal.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      // The four IPv4 bytes need two pieces, so the tail may start no later than piece 6.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char32_t>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<char32_t>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single ':' at the end fails; a "::" is handled by the next pass of the loop.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces written after compress to the end, last first, leaving zeros in between;
  // without "::" all eight pieces must have been given.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& a) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // The strict comparison keeps the first of several equally long runs.
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    // Skips the rest of the zero run after "::" was written; the run ends at the first nonzero
    // piece.
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // A run at piece 0 needs both colons; anywhere else the previous piece has already written
      // one.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::uint16_t v = a[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 0xF;
      // Leading zero digits are dropped but the last digit always prints, so 0x0000 writes "0" and
      // 0x00ab writes "ab".
      if (d != 0 || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---------------------------------------------------------------- opaque

std::optional<std::string> parse_opaque_host(std::string_view in) {
  for (char c : in) {
    // Only forbidden characters are checked. '%' and non-ASCII bytes pass, and the result is
    // encoded with the kC0Control set rather than decoded.
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return detail::percent_encode(detail::sanitize_utf8(in), detail::EncodeSet::kC0Control);
}

// ---------------------------------------------------------------- IDNA

struct IdnaCloser {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// Both converters use nontransitional processing with bidi and CONTEXTJ checks, and strict adds
// the STD3 rules. An open that fails leaves a null pointer, which icu_to_ascii treats as failure.
const UIDNA* idna(bool be_strict) {
  // Built once; ICU documents UIDNA as safe for concurrent use.
  static const std::unique_ptr<UIDNA, IdnaCloser> lenient = [] {
    UErrorCode ec = U_ZERO_ERROR;
    return std::unique_ptr<UIDNA, IdnaCloser>(uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
            UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &ec));
  }();
  static const std::unique_ptr<UIDNA, IdnaCloser> strict = [] {
    UErrorCode ec = U_ZERO_ERROR;
    return std::unique_ptr<UIDNA, IdnaCloser>(uidna_openUTS46(
        UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &ec));
  }();
  return be_strict ? strict.get() : lenient.get();
}

// ICU always reports hyphen placement and DNS length problems; the lenient
// mode has CheckHyphens and VerifyDnsLength off, so those bits don't count.
constexpr std::uint32_t kLenientIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> icu_to_ascii(const std::u32string& domain, bool be_strict) {
  std::u16string src;
  src.reserve(domain.size());
  // Converts to UTF-16; code points at 0x10000 and above become a surrogate pair, so U+1F600
  // becomes 0xD83D 0xDE00.
  for (char32_t c : domain) {
    if (c < 0x10000) {
      src.push_back(static_cast<char16_t>(c));
    } else {
      src.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
      src.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
  }
  // Caps the length so the int32_t casts and the first buffer size of size * 4 + 64 stay within
  // int32_t.
  if (src.size() > 0x7FFFFFF) return std::nullopt;
  const UIDNA* converter = idna(be_strict);
  if (converter == nullptr) return std::nullopt;
  // The first buffer is sized generously. If ICU still reports overflow, one retry uses the length
  // it returned plus one, and a second overflow fails.
  std::u16string dest(src.size() * 4 + 64, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode ec = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t len = uidna_nameToASCII(converter, reinterpret_cast<const UChar*>(src.data()),
                                    static_cast<int32_t>(src.size()), reinterpret_cast<UChar*>(dest.data()),
                                    static_cast<int32_t>(dest.size()), &info, &ec);
    if (ec == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      dest.assign(static_cast<std::size_t>(len) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(ec)) return std::nullopt;
    std::uint32_t errors = info.errors;
    // In lenient mode the hyphen and length errors are masked out; any other reported error fails.
    if (!be_strict) errors &= ~kLenientIgnoredErrors;
    if (errors != 0) return std::nullopt;
    std::string out;
    out.reserve(static_cast<std::size_t>(len));
    for (int32_t i = 0; i < len; ++i) {
      // A non-ASCII unit in the result fails rather than being cut down into a char.
      if (dest[static_cast<std::size_t>(i)] >= 0x80) return std::nullopt;
      out.push_back(static_cast<char>(dest[static_cast<std::size_t>(i)]));
    }
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> domain_to_ascii_code_points(const std::u32string& domain, bool be_strict) {
  bool ascii = true;
  for (char32_t c : domain) ascii = ascii && c < 0x80;
  std::optional<std::string> result;
  if (ascii && !be_strict) {
    // For all-ASCII input the lenient result is the lowercased input: either
    // ToASCII agrees, or it fails and the ASCII fallback returns exactly that.
    std::string lowered;
    lowered.reserve(domain.size());
    for (char32_t c : domain) lowered.push_back(static_cast<char>(detail::ascii_lower(c)));
    result = std::move(lowered);
  } else {
    result = icu_to_ascii(domain, be_strict);
  }
  // An empty result fails, so an empty domain never becomes a host.
  if (!result || result->empty()) return std::nullopt;
  for (char c : *result) {
    // Forbidden characters are checked on the converted name, so one that appears only after
    // mapping or percent-decoding is still rejected.
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace

// Decodes UTF-8 but does not percent-decode; in strict mode even all-ASCII input goes through ICU
// with the STD3 converter.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  return domain_to_ascii_code_points(detail::decode_utf8(domain), be_strict);
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // Brackets mean IPv6. The inside is parsed and serialized again, so "[0:0:0:0:0:0:0:1]" becomes
  // "[::1]".
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  // Opaque hosts are not checked for emptiness here.
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return std::nullopt;
  bool plain = true;  // ASCII without '%': decoding would change nothing
  for (char c : input) plain = plain && static_cast<unsigned char>(c) < 0x80 && c != '%';
  // The fast path widens each byte directly into a code point, which for ASCII gives the same
  // result as UTF-8 decoding.
  auto ascii = plain ? domain_to_ascii_code_points(std::u32string(input.begin(), input.end()), false)
                     : domain_to_ascii_code_points(detail::decode_utf8(detail::percent_decode(input)), false);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::nullopt;
    return serialize_ipv4(*v4);
  }
  return ascii;
}

}  // namespace velnor::url
