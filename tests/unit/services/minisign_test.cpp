/*
 * Tests minisign key and signature handling in two ways. First, with files made by the external
 * minisign command from the build's test key pair, in both the prehashed and the legacy algorithm.
 * Second, with TestSigner, whose output is damaged line by line to check that every tampered,
 * foreign or malformed file is refused. The helpers with_line and flip_base64_char make
 * single-line edits to a file text. The last test covers base64-wrapped keys and signatures in the
 * form they take in settings and manifests.
 */
#include "services/minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "support/atomic_file.h"
#include "support/fakes.h"
#include "test_signer.h"

namespace velnor {
namespace {

using testing::TempDir;
using testing::TestSigner;
using testing::to_base64;

// VELNOR_BINARY_DIR comes from the build. Its test-ca folder holds minisign.key and minisign.pub.
const std::string kTestCa = std::string(VELNOR_BINARY_DIR) + "/test-ca";

// Signs `data` with the build's test key through the minisign command.
std::string minisign_sign(const TempDir& dir, const std::string& data, bool legacy) {
  const auto file = dir.path() / "installer.bin";
  const auto sig = dir.path() / "installer.bin.minisig";
  EXPECT_FALSE(write_file_atomic(file, data).has_value());
  // -l asks for a legacy signature. -t sets the trusted comment that is checked later. Standard
  // input comes from /dev/null so the command cannot wait on terminal input.
  const std::string cmd = std::string("minisign -S -q ") + (legacy ? "-l " : "") + "-s " + kTestCa +
                          "/minisign.key -m " + file.string() + " -x " + sig.string() +
                          " -t 'release 9.9.9' </dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // An empty string on a read failure makes the caller's decode fail visibly instead of crashing.
  return read_file(sig).value_or("");
}

minisign::PublicKey build_test_key() {
  auto text = read_file(kTestCa + "/minisign.pub");
  EXPECT_TRUE(text);
  auto key = minisign::parse_public_key_file(text.value_or(""));
  EXPECT_TRUE(key) << (key ? "" : key.error());
  // A default key is returned on failure, so later verifications fail rather than dereferencing an
  // empty result.
  return key ? *key : minisign::PublicKey{};
}

TEST(Minisign, VerifiesFilesSignedByTheMinisignCommandInBothAlgorithms) {
  TempDir dir;
  const std::string data = "#!/bin/sh\necho installer\n" + std::string(100000, 'x');
  const auto key = build_test_key();
  for (bool legacy : {false, true}) {
    const std::string sig_file = minisign_sign(dir, data, legacy);
    // decode_signature takes the base64 of the whole signature file, not the file text itself.
    auto sig = minisign::decode_signature(to_base64(sig_file));
    ASSERT_TRUE(sig) << sig.error();
    // Default signatures are prehashed; only -l produces the legacy form.
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "release 9.9.9");
    EXPECT_TRUE(minisign::verify(key, *sig, data)) << "legacy=" << legacy;
    EXPECT_FALSE(minisign::verify(key, *sig, data + "!")) << "legacy=" << legacy;
    std::string flipped = data;
    // A one-bit change inside the script header must break verification, just like the appended
    // byte above.
    flipped[7] ^= 1;
    EXPECT_FALSE(minisign::verify(key, *sig, flipped)) << "legacy=" << legacy;
  }
}

TEST(Minisign, TheBuildSettingsKeyIsTheTestKeyPair) {
  auto b64 = read_file(kTestCa + "/minisign.pub");
  ASSERT_TRUE(b64);
  // The settings form is the base64 of the whole .pub file text. It must yield the same key bytes
  // and key id as parsing the file directly.
  auto from_settings = minisign::decode_public_key(to_base64(*b64));
  ASSERT_TRUE(from_settings) << from_settings.error();
  EXPECT_EQ(from_settings->key, build_test_key().key);
  EXPECT_EQ(from_settings->key_id, build_test_key().key_id);
}

// Replaces the `n`th line (0-based) of a file text.
std::string with_line(const std::string& text, int n, const std::function<std::string(std::string)>& f) {
  std::string out;
  std::size_t pos = 0;
  for (int i = 0; pos < text.size(); ++i) {
    auto nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    out += (i == n ? f(line) : line) + "\n";
    pos = nl + 1;
  }
  return out;
}

std::string flip_base64_char(std::string line, std::size_t at) {
  // The byte always becomes a different valid base64 character, so decoding still succeeds and
  // only the decoded bytes change.
  line[at] = line[at] == 'A' ? 'B' : 'A';
  return line;
}

TEST(Minisign, RefusesDamagedOrForeignSignatures) {
  const std::string data = "installer bytes";
  TestSigner signer;
  TestSigner other;
  TestSigner same_id_other_key;
  // A different key pair that carries the signer's key id, so the refusal cannot rest on an id
  // mismatch alone.
  same_id_other_key.set_key_id(signer.key_id());

  auto key = minisign::parse_public_key_file(signer.public_key_file());
  ASSERT_TRUE(key) << key.error();
  const std::string good = signer.signature_file(data);
  ASSERT_TRUE(minisign::verify(*key, *minisign::parse_signature_file(good), data));
  // Both the prehashed and the legacy form must verify before any damage, so each refusal below
  // comes from its edit.
  ASSERT_TRUE(minisign::verify(*key, *minisign::parse_signature_file(signer.signature_file(data, false)), data));

  // Turns the algorithm tag of the signature line into `tag`, keeping the rest.
  auto retag = [&](const std::string& tag) {
    return with_line(good, 1, [&](std::string line) {
      // A buffer as long as the base64 text always fits the decoded bytes. len then gives the real
      // size.
      auto raw = std::string(line.size(), '\0');
      size_t len = 0;
      sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), line.data(), line.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
      raw.resize(len);
      raw.replace(0, 2, tag);
      return to_base64(raw);
    });
  };

  struct Case {
    const char* name;
    std::string sig_file;
  };
  const Case cases[] = {
      {"another key", other.signature_file(data)},
      {"another key claiming our key id", same_id_other_key.signature_file(data)},
      {"changed trusted comment", with_line(good, 2, [](std::string l) { return l + "x"; })},
      {"trusted comment line without its prefix",
       with_line(good, 2, [](std::string l) { return l.substr(std::string("trusted ").size()); })},
      {"changed signature byte", with_line(good, 1, [](std::string l) { return flip_base64_char(l, 20); })},
      {"changed global signature byte", with_line(good, 3, [](std::string l) { return flip_base64_char(l, 5); })},
      {"prehashed signature relabelled legacy", retag("Ed")},
      {"unknown algorithm", retag("EX")},
      {"truncated file", good.substr(0, good.size() / 2)},
      {"signature line cut short", with_line(good, 1, [](std::string l) { return l.substr(0, 40); })},
      {"garbage in base64", with_line(good, 1, [](std::string l) { return "!!" + l.substr(2); })},
      {"base64 with whitespace", with_line(good, 1, [](std::string l) { return l.insert(10, " "); })},
      {"missing untrusted comment", good.substr(good.find('\n') + 1)},
      {"extra line", good + "untrusted comment: more\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    auto sig = minisign::parse_signature_file(c.sig_file);
    // A case passes when either parsing fails or the parsed signature does not verify.
    EXPECT_FALSE(sig && minisign::verify(*key, *sig, data)) << c.name;
  }
}

TEST(Minisign, RefusesMalformedKeysAndOuterBase64) {
  TestSigner signer;
  const std::string pub = signer.public_key_file();
  ASSERT_TRUE(minisign::decode_public_key(signer.public_key_b64()));
  // The settings value may carry a trailing newline from the file it came from.
  EXPECT_TRUE(minisign::decode_public_key(signer.public_key_b64() + "\n"));

  // In order: a truncated file, a missing comment line, an extra line, a key line four characters
  // short, cut outer base64, text that is not base64, and empty input.
  const std::string bad_keys[] = {
      to_base64(pub.substr(0, pub.size() - 10)),
      to_base64(pub.substr(pub.find('\n') + 1)),
      to_base64(pub + "extra\n"),
      to_base64(with_line(pub, 1, [](std::string l) { return l.substr(0, l.size() - 4); })),
      signer.public_key_b64().substr(0, 100),
      "not base64 at all",
      "",
  };
  for (const auto& b : bad_keys) EXPECT_FALSE(minisign::decode_public_key(b)) << b;

  const std::string sig_b64 = signer.signature_b64("x");
  ASSERT_TRUE(minisign::decode_signature(sig_b64));
  // The signature's outer base64 cut by eight characters, missing its first character, containing
  // invalid characters, or empty.
  for (const std::string& b : {sig_b64.substr(0, sig_b64.size() - 8), sig_b64.substr(1), std::string("%%%%"),
                               std::string()})
    EXPECT_FALSE(minisign::decode_signature(b)) << b;
}

}  // namespace
}  // namespace velnor
