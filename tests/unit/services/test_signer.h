/*
 * to_base64 encodes with libsodium's original alphabet. TestSigner makes an Ed25519 key pair and a
 * random eight-byte key id when constructed, and can claim another key's id. Public key files hold
 * "Ed", the id and the key. Signature files have four lines: an untrusted comment, the base64 of
 * the tag, id and signature, the trusted comment, and the base64 of a global signature over the
 * signature bytes followed by that comment. The *_b64 variants wrap a whole file in base64, the
 * form used in settings and manifest entries.
 */
#pragma once
// A throw-away minisign key pair made with libsodium, writing the same file
// forms as the minisign command, so the core tests need no external program.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velnor::testing {

inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

class TestSigner {
 public:
  TestSigner() {
    // libsodium must be initialised before generating keys or random bytes. Aborting stops a test
    // from running with a library that failed to start.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk_.data(), sk_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // Signs with this key but claims another key id.
  void set_key_id(const std::array<unsigned char, 8>& id) { key_id_ = id; }
  const std::array<unsigned char, 8>& key_id() const { return key_id_; }

  std::string public_key_file() const {
    std::string raw = "Ed";
    // Layout: the two tag bytes, the 8-byte id, then crypto_sign_PUBLICKEYBYTES of key.
    raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    raw.append(reinterpret_cast<const char*>(pk_.data()), pk_.size());
    return "untrusted comment: minisign public key\n" + to_base64(raw) + "\n";
  }
  // The whole file, comment line included, is base64-encoded, matching what decode_public_key
  // accepts.
  std::string public_key_b64() const { return to_base64(public_key_file()); }

  std::string signature_file(std::string_view data, bool prehashed = true,
                             std::string trusted_comment = "timestamp:1 file:installer") const {
    std::array<unsigned char, 64> sig{};
    // Prehashed mode signs the 64-byte generic hash of the data and tags the line "ED". Legacy
    // mode signs the data itself and uses "Ed".
    if (prehashed) {
      unsigned char hash[64];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, hash, sizeof hash, sk_.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), sk_.data());
    }
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
    line.append(reinterpret_cast<const char*>(sig.data()), sig.size());

    // The global signature covers the 64 signature bytes followed by the trusted comment, so
    // editing either one breaks it.
    std::string global(reinterpret_cast<const char*>(sig.data()), sig.size());
    global += trusted_comment;
    std::array<unsigned char, 64> gsig{};
    crypto_sign_detached(gsig.data(), nullptr, reinterpret_cast<const unsigned char*>(global.data()),
                         global.size(), sk_.data());
    return "untrusted comment: signature from test key\n" + to_base64(line) + "\ntrusted comment: " +
           trusted_comment + "\n" +
           to_base64(std::string_view(reinterpret_cast<const char*>(gsig.data()), gsig.size())) + "\n";
  }
  std::string signature_b64(std::string_view data, bool prehashed = true) const {
    return to_base64(signature_file(data, prehashed));
  }

 private:
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk_{};
  // The id is independent of the key pair, so set_key_id can replace it freely.
  std::array<unsigned char, 8> key_id_{};
};

}  // namespace velnor::testing
