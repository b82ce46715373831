/*
 * Splits queries on '&' and on the first '=' of each item. It turns '+' into a space before
 * percent-decoding and replaces invalid UTF-8. Serializing percent-encodes each sanitized name and
 * value and joins them with '=' and '&'.
 */
#include "url/form_urlencoded.h"

#include "url/text.h"

namespace velnor::url {
namespace {

// '+' is replaced before decoding so that an encoded plus survives: "a+b%2Bc" becomes "a b+c".
std::string decode_component(std::string_view s) {
  std::string plus_as_space(s);
  for (char& c : plus_as_space) {
    if (c == '+') c = ' ';
  }
  return detail::sanitize_utf8(detail::percent_decode(plus_as_space));
}

}  // namespace

FormPairs parse_form_urlencoded(std::string_view query) {
  FormPairs pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view item = query.substr(start, amp - start);
    // Empty items are skipped and an item without '=' gets an empty value, so "a=1&&b" gives
    // ("a","1") and ("b","").
    if (!item.empty()) {
      std::size_t eq = item.find('=');
      std::string_view name = item.substr(0, eq);
      std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
      pairs.emplace_back(decode_component(name), decode_component(value));
    }
    start = amp + 1;
  }
  return pairs;
}

std::string serialize_form_urlencoded(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += detail::percent_encode(detail::sanitize_utf8(name), detail::EncodeSet::kFormUrlencoded, true);
    // '=' is always written, so ("b","") serializes as "b=", not "b".
    out.push_back('=');
    out += detail::percent_encode(detail::sanitize_utf8(value), detail::EncodeSet::kFormUrlencoded, true);
  }
  return out;
}

}  // namespace velnor::url
