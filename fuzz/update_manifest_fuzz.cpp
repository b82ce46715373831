// Release manifest reader: the body comes from the network before any
// signature is checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/semver.h"
#include "services/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  using Kind = velnor::updater::CheckResult::Kind;
  for (std::string_view running : {"0.2.0", "1.0.0-rc.1"}) {
    const auto r = velnor::updater::read_manifest(body, "linux-x86_64", running);
    if (r.kind == Kind::Available) {
      // Only a strictly newer, valid version may ever reach the installer.
      if (!velnor::is_newer_version(r.release.version, running)) std::abort();
      if (r.release.url.rfind("https://", 0) != 0) std::abort();
    }
  }
  if (const auto v = velnor::parse_semver(body)) {
    if (velnor::compare_semver(*v, *v) != 0) std::abort();
  }
  return 0;
}
