/*
 * Parses minisign key and signature files and checks a file's bytes against them with libsodium.
 * Each text form is split into a fixed number of lines, each base64 line is decoded to an exact
 * length, and the first two decoded bytes select the algorithm. The decode_ variants first undo an
 * outer base64 layer around the whole file. verify takes both parsed values and checks the key
 * ids, then the file signature, then the global signature, stopping at the first mismatch.
 */
#include "services/minisign.h"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace velnor::minisign {
namespace {

// Generous bounds; real files are a few hundred bytes.
constexpr std::size_t kMaxFileBytes = 16 * 1024;
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // Initialized once on first use. A failed sodium_init makes every later decode and verify fail
  // instead of retrying.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Strict base64 (standard alphabet, padded, no whitespace); nullopt unless
// the whole text decodes to exactly `expected` bytes (any size when 0).
std::optional<std::string> base64_decode(std::string_view text, std::size_t expected = 0) {
  // A length not divisible by four is refused before decoding. out is sized for the most bytes
  // that many characters can yield: the 56-character key line has room for its 42 bytes.
  if (!sodium_ready() || text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Characters left over after the decoded part fail the whole text.
  if (end != text.data() + text.size()) return std::nullopt;
  if (expected != 0 && len != expected) return std::nullopt;
  out.resize(len);
  return out;
}

// Splits into lines at "\n" (a "\r" before it is dropped). The last line may
// or may not end with a newline; anything after the last expected line fails.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text, std::size_t count) {
  if (text.size() > kMaxFileBytes) return std::nullopt;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // "a\r\nb\n" yields "a" and "b". A final newline ends the loop without adding an empty line,
    // so a file may end with or without one.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  if (lines.size() != count) return std::nullopt;
  // A NUL byte, or a '\r' anywhere except just before a newline, fails the file.
  for (auto l : lines)
    if (l.find('\0') != std::string_view::npos || l.find('\r') != std::string_view::npos)
      return std::nullopt;
  return lines;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Callers have already checked the decoded length, so offset plus N stays inside src. A 42-byte
// key line gives the id at bytes 2..9 and the key at 10..41.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& dst, const std::string& src, std::size_t offset) {
  std::memcpy(dst.data(), src.data() + offset, N);
}

}  // namespace

Expected<PublicKey> parse_public_key_file(std::string_view text) {
  auto lines = split_lines(text, 2);
  if (!lines) return Expected<PublicKey>::failure("public key: not two lines");
  if (!(*lines)[0].starts_with(kUntrusted))
    return Expected<PublicKey>::failure("public key: no untrusted comment");
  auto raw = base64_decode((*lines)[1], 2 + 8 + 32);
  if (!raw) return Expected<PublicKey>::failure("public key: bad key line");
  if (raw->compare(0, 2, "Ed") != 0) return Expected<PublicKey>::failure("public key: unknown algorithm");
  PublicKey key;
  copy_to(key.key_id, *raw, 2);
  copy_to(key.key, *raw, 10);
  return key;
}

Expected<PublicKey> decode_public_key(std::string_view base64_file) {
  auto text = base64_decode(trim_ascii(base64_file));
  if (!text) return Expected<PublicKey>::failure("public key: bad base64");
  return parse_public_key_file(*text);
}

Expected<Signature> parse_signature_file(std::string_view text) {
  auto lines = split_lines(text, 4);
  if (!lines) return Expected<Signature>::failure("signature: not four lines");
  const auto& l = *lines;
  if (!l[0].starts_with(kUntrusted)) return Expected<Signature>::failure("signature: no untrusted comment");
  auto raw = base64_decode(l[1], 2 + 8 + 64);
  if (!raw) return Expected<Signature>::failure("signature: bad signature line");
  Signature sig;
  // The tag only sets prehashed. The key id and signature follow at offsets 2 and 10 of the 74
  // decoded bytes.
  if (raw->compare(0, 2, "ED") == 0)
    sig.prehashed = true;
  else if (raw->compare(0, 2, "Ed") == 0)
    sig.prehashed = false;
  else
    return Expected<Signature>::failure("signature: unknown algorithm");
  copy_to(sig.key_id, *raw, 2);
  copy_to(sig.signature, *raw, 10);
  if (!l[2].starts_with(kTrusted)) return Expected<Signature>::failure("signature: no trusted comment");
  // Everything after the prefix is kept byte for byte, spaces included, because verify signs over
  // exactly this text.
  sig.trusted_comment = std::string(l[2].substr(kTrusted.size()));
  auto global = base64_decode(l[3], 64);
  if (!global) return Expected<Signature>::failure("signature: bad global signature");
  copy_to(sig.global_signature, *global, 0);
  return sig;
}

Expected<Signature> decode_signature(std::string_view base64_file) {
  auto text = base64_decode(trim_ascii(base64_file));
  if (!text) return Expected<Signature>::failure("signature: bad base64");
  return parse_signature_file(*text);
}

Status verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (!sodium_ready()) return Status::failure("crypto library unavailable");
  // Ids are compared before any crypto work, so a signature from another key gets its own message.
  if (key.key_id != sig.key_id) return Status::failure("signature made with another key");

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int rc;
  if (sig.prehashed) {
    // crypto_generichash is BLAKE2b. Its 64-byte output is the message an "ED" signature covers.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    static_assert(sizeof hash == 64);
    if (crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0) != 0)
      return Status::failure("hash failed");
    rc = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
  }
  if (rc != 0) return Status::failure("signature does not match the file");

  // The trusted comment is signed together with the file signature.
  std::string global(sig.signature.begin(), sig.signature.end());
  global += sig.trusted_comment;
  // The message is the 64 raw signature bytes followed directly by the comment text, with no
  // separator.
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0)
    return Status::failure("trusted comment signature does not match");
  return Status::success();
}

}  // namespace velnor::minisign
