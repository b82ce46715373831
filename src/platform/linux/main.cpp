// Process entry. The desktop backend is being brought up; until then the
// program reports what this build is configured with.
#include <cstdio>

#include "config/build_settings.h"

int main() {
  const auto& s = velnor::build_settings();
  std::printf("%s %s\ndirectory: %s\n", s.identity.product_name.c_str(), s.identity.version.c_str(),
              s.directory_endpoint.c_str());
  return 0;
}
