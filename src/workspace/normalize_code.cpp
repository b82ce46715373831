#include "workspace/normalize_code.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace velnor {
namespace {

constexpr std::size_t kMaxCodeBytes = 32;

bool is_code_byte(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'; }

}  // namespace

std::optional<std::string> normalize_code(std::string_view typed) {
  // Decode strictly: a broken sequence fails the code instead of becoming
  // U+FFFD, which would only fail later with less clarity.
  std::vector<UChar32> cps;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(typed.data());
  if (typed.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  const auto length = static_cast<std::int32_t>(typed.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    cps.push_back(c);
  }

  std::size_t first = 0, last = cps.size();
  while (first < last && u_hasBinaryProperty(cps[first], UCHAR_WHITE_SPACE)) ++first;
  while (last > first && u_hasBinaryProperty(cps[last - 1], UCHAR_WHITE_SPACE)) --last;
  // Lower-casing never turns one code point into zero bytes, so anything
  // longer than the byte limit in code points can stop here, before ICU sees
  // an arbitrarily long text.
  if (last == first || last - first > kMaxCodeBytes) return std::nullopt;

  icu::UnicodeString text;
  for (std::size_t i = first; i < last; ++i) text.append(cps[i]);
  text.toLower(icu::Locale::getRoot());
  if (text.isBogus()) return std::nullopt;

  std::string out;
  text.toUTF8String(out);
  if (out.empty() || out.size() > kMaxCodeBytes) return std::nullopt;
  for (char c : out)
    if (!is_code_byte(c)) return std::nullopt;
  return out;
}

}  // namespace velnor
