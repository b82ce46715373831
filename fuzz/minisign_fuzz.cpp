// Minisign public-key and signature readers: the signature arrives inside an
// unsigned manifest. The first byte picks the reader; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/minisign.h"

namespace ms = velnor::minisign;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const std::string_view kData = "installer bytes";
  switch (data[0] % 4) {
    case 0: (void)ms::parse_public_key_file(text); break;
    case 1: (void)ms::decode_public_key(text); break;
    case 2:
      if (auto sig = ms::parse_signature_file(text)) {
        ms::PublicKey key;
        key.key_id = sig->key_id;
        // A key of zeros signs nothing: verification must refuse.
        if (ms::verify(key, *sig, kData).ok()) std::abort();
      }
      break;
    case 3: (void)ms::decode_signature(text); break;
  }
  return 0;
}
