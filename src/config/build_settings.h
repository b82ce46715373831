#pragma once
// The product's identity and every value fixed when the program is built.
// Built once, read-only afterwards, so reading it needs no lock.
#include <string>
#include <vector>

namespace velnor {

struct ProductIdentity {
  std::string product_name;  // "벨노르 메신저"
  std::string version;       // "0.2.0"
  std::string identifier;    // "kr.velnor.messenger"
  std::string package_name;  // "velnor-messenger"
  std::string description;
  std::string authors;
};

struct BuildSettings {
  ProductIdentity identity;
  std::string directory_endpoint;        // https URL of the workspace directory resource
  std::string update_manifest_endpoint;  // https URL of latest.json
  std::string updater_public_key;        // base64 of the whole minisign public-key file
  std::string update_target;             // key in the manifest's "platforms"
  std::string install_mode;              // "passive"
  // Test and demo builds only: an extra PEM trust anchor; empty in release.
  std::string extra_ca_pem;
  std::vector<std::string> embedded_assets;  // "/index.html", "/logo.png"
};

// The record of this build.
const BuildSettings& build_settings();

}  // namespace velnor
