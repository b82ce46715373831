#pragma once
// Reading of minisign public-key and signature files, and verification of a
// file's bytes against them (Ed25519 through libsodium). Both signature
// algorithms are accepted: "ED" (the file's BLAKE2b-512 hash is signed) and
// the legacy "Ed" (the file itself is signed). Every input is untrusted:
// lengths, base64 and the line structure are checked, and nothing throws.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/status.h"

namespace velnor::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file: an untrusted comment line and the key line.
Expected<PublicKey> parse_public_key_file(std::string_view text);
// Base64 of a whole public-key file (the form the build settings carry).
Expected<PublicKey> decode_public_key(std::string_view base64_file);

// The text of a signature file: untrusted comment, signature, trusted
// comment, global signature.
Expected<Signature> parse_signature_file(std::string_view text);
// Base64 of a whole signature file (the form a release manifest carries).
Expected<Signature> decode_signature(std::string_view base64_file);

// Success only when the key ids match, the signature covers `data` and the
// trusted comment is signed by the same key.
Status verify(const PublicKey& key, const Signature& sig, std::string_view data);

}  // namespace velnor::minisign
