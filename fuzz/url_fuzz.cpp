// URL parser: any bytes as input, optionally against a base (input NUL base),
// and serialization must be a fixed point: parsing an href gives that href.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "url/url.h"

namespace {

void check_stable(const velnor::url::Url& u) {
  for (char c : u.href()) {
    // Serializations are printable ASCII (a space may stay in an opaque path).
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
      std::fprintf(stderr, "href not printable ASCII: [%s]\n", u.href().c_str());
      std::abort();
    }
  }
  const auto again = velnor::url::Url::parse(u.href());
  if (!again || again->href() != u.href() || !(again->origin() == u.origin())) {
    std::fprintf(stderr, "href not stable: [%s] -> [%s]\n", u.href().c_str(),
                 again ? again->href().c_str() : "(fails to parse)");
    std::abort();
  }
  // The pieces must be readable on every parsed URL.
  (void)u.origin().serialize();
  (void)u.host_and_port();
  (void)u.search();
  (void)u.hash();
  (void)u.effective_port();
  (void)u.href_without_fragment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const auto nul = all.find('\0');
  const std::string_view input = all.substr(0, nul);

  if (auto u = velnor::url::Url::parse(input)) check_stable(*u);
  if (nul != std::string_view::npos) {
    const std::string_view base = all.substr(nul + 1);
    if (auto b = velnor::url::Url::parse(base)) {
      check_stable(*b);
      if (auto u = velnor::url::Url::parse(input, &*b)) check_stable(*u);
    } else if (velnor::url::Url::parse(input, base)) {
      std::fprintf(stderr, "parsed against a base that does not parse\n");
      std::abort();
    }
  }
  (void)velnor::url::parse_host(input);
  (void)velnor::url::parse_host(input, true);
  return 0;
}
