// libFuzzer entry for the URL parser. Built only with -DVELNOR_URL_FUZZ=ON and
// clang; run e.g. `url-fuzz -max_total_time=60`. Aborts when an address does
// not survive a second parse unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

namespace {

void check_stable(const std::optional<velnor::url::Url>& u) {
  if (!u) return;
  for (char c : u->href()) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) std::abort();
  }
  auto again = velnor::url::Url::parse(u->href());
  if (!again || again->href() != u->href() || !(again->origin() == u->origin())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto base = velnor::url::Url::parse("https://user@corp.example:8443/a/b?q#f");
  static const auto file_base = velnor::url::Url::parse("file:///C:/dir/file");
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_stable(velnor::url::Url::parse(input));
  check_stable(velnor::url::Url::parse(input, &*base));
  check_stable(velnor::url::Url::parse(input, &*file_base));
  (void)velnor::url::domain_to_ascii(input);
  (void)velnor::url::domain_to_ascii(input, true);
  (void)velnor::url::parse_host(input, true);
  return 0;
}
