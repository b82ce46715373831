/*
 * Builds the single BuildSettings record on the first call from the compile-time configuration
 * macros and the embedded extra CA text, then returns that same instance on every call.
 * Initialization of the function-local static is thread-safe, and the record is never modified
 * afterwards.
 */
#include "config/build_settings.h"

#include "velnor/build_config.h"
#include "velnor/extra_ca.h"

namespace velnor {

const BuildSettings& build_settings() {
  static const BuildSettings settings = [] {
    BuildSettings s;
    s.identity.product_name = "벨노르 메신저";
    s.identity.version = VELNOR_CFG_VERSION;
    s.identity.identifier = "kr.velnor.messenger";
    s.identity.package_name = "velnor-messenger";
    s.identity.description = "벨노르 메신저 데스크톱 앱";
    s.identity.authors = "";
    s.directory_endpoint = VELNOR_CFG_DIRECTORY_ENDPOINT;
    s.update_manifest_endpoint = VELNOR_CFG_UPDATE_MANIFEST_ENDPOINT;
    s.updater_public_key = VELNOR_CFG_UPDATER_PUBLIC_KEY;
    s.update_target = VELNOR_CFG_UPDATE_TARGET;
    s.install_mode = "passive";
    s.extra_ca_pem = kExtraCaPem;
    s.embedded_assets = {"/index.html", "/logo.png"};
    return s;
  }();
  return settings;
}

}  // namespace velnor
