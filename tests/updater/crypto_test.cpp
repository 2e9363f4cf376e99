// Base64, SHA-256 and the Ed25519 check of update signatures.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include "build_config.hpp"
#include "core/logging/capture.hpp"
#include "updater/base64.hpp"
#include "updater/crypto.hpp"
#include "updater/signing.hpp"

namespace hv {
namespace {

// Tests the update signature check from the bottom up: strict Base64, streamed SHA-256, the raw
// Ed25519 check with its curve point test, and then verify_update_signature, which is given a
// build's digest and a Base64 signature. The lower steps explain a failure in text, and
// ed25519_verify returns an empty string for success. The top step shows the user one of two fixed
// messages and logs the detail under "reason", so its tests look at both. The hex helper turns two
// digits into one byte and gives an empty vector for empty text, which the first vector's message
// needs.
std::vector<uint8_t> unhex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// The two messages tell apart whose fault it is: the first means the key itself cannot be used,
// the second that a usable key did not confirm the signature.
const char* kUnusable = "Лаунчер не может проверить обновление, скачайте его заново с сайта";
const char* kRejected = "Подпись обновления не прошла проверку";

TEST(Base64Test, StrictDecoding) {
  struct Case {
    std::string text;
    bool ok;
    std::string bytes;
  };
  // In "Zg==" the symbols are 25 and 32, bits 011001 100000: the first eight make 'f' and the last
  // four are spare zeros. "Zh==" ends in 100001, so its spare bits are 0001 and it is refused,
  // which leaves one accepted spelling for each byte string.
  const Case cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYg==", true, "foob"},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"Zg", false, ""},        // padding required
      {"Zg=", false, ""},       // incomplete padding
      {"Zh==", false, ""},      // leftover bits not zero
      {"Zm9=", false, ""},      // leftover bits not zero
      {"Z===", false, ""},      // a single symbol cannot end a group
      {"Zg==Zg==", false, ""},  // padding in the middle
      {"Z=g=", false, ""},
      {"Zm9v\n", false, ""},
      {"Zm-v", false, ""},      // URL-safe alphabet is not standard Base64
      {"Zm_v", false, ""},
  };
  for (const auto& c : cases) {
    auto r = updater::decode_base64_strict(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    // The bytes are read only when decoding succeeded and was meant to, so a wrong outcome is
    // reported without touching a missing value.
    if (r.ok() && c.ok) {
      EXPECT_EQ(std::string(r->begin(), r->end()), c.bytes) << c.text;
    }
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST(Sha256Test, StreamedDigestMatchesKnownValue) {
  Sha256 h;
  // Split over two calls to show that state carries over: the digest is that of "abc".
  h.update("ab", 2);
  h.update("c", 1);
  EXPECT_EQ(hex_lower(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// RFC 8032 section 7.1, tests 1 to 3.
TEST(Ed25519Test, Rfc8032Vectors) {
  struct Vector {
    const char* key;
    const char* message;
    const char* signature;
  };
  const Vector vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& v : vectors) {
    // Key and signature go in as bare pointers without lengths, so they must hold 32 and 64 bytes.
    auto key = unhex(v.key), msg = unhex(v.message), sig = unhex(v.signature);
    EXPECT_TRUE(updater::is_edwards25519_point(key.data()));
    EXPECT_EQ(updater::ed25519_verify(key.data(), msg.data(), msg.size(), sig.data()), "") << v.key;
    // Byte 10 lies in R, the first half of the signature. One flipped bit must be enough to fail.
    sig[10] ^= 1;
    EXPECT_NE(updater::ed25519_verify(key.data(), msg.data(), msg.size(), sig.data()), "") << v.key;
  }
}

TEST(Ed25519Test, NonCanonicalScalarIsRefused) {
  auto key = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  auto sig = unhex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  // S + L names the same scalar; only the canonical S < L may pass.
  BIGNUM* s = BN_lebin2bn(sig.data() + 32, 32, nullptr);
  BIGNUM* l = nullptr;
  // This is L, written big-endian, while the signature stores S little-endian in its second half;
  // hence the little-endian calls around it.
  BN_hex2bn(&l, "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
  BN_add(s, s, l);
  // S + L stays below 2L, which is under 2^254, so it still fits the 32 bytes it overwrites.
  ASSERT_EQ(BN_bn2lebinpad(s, sig.data() + 32, 32), 32);
  BN_free(s);
  BN_free(l);
  // The signature was valid for this empty message before the change, so the altered S is the only
  // cause of failure.
  EXPECT_NE(updater::ed25519_verify(key.data(), nullptr, 0, sig.data()), "");
}

TEST(Ed25519Test, SmallOrderKeyIsNotRefusedByATestOfItsOwn) {
  // The identity as key and R with S = 0 satisfies [S]B - [k]A = R: cofactorless, non-strict.
  std::vector<uint8_t> key(32, 0), sig(64, 0);
  // A point is stored as its little-endian y, so a first byte of 1 means y = 1, the identity. Any
  // multiple of it is again the identity, so the equation holds whatever the message.
  key[0] = 1;
  sig[0] = 1;
  const uint8_t msg[] = {1, 2, 3};
  EXPECT_TRUE(updater::is_edwards25519_point(key.data()));
  EXPECT_EQ(updater::ed25519_verify(key.data(), msg, sizeof msg, sig.data()), "");
}

TEST(Ed25519Test, PointValidity) {
  std::vector<uint8_t> y2(32, 0), y3(32, 0);
  y2[0] = 2;  // (y^2-1)/(d y^2+1) has no square root for y = 2
  y3[0] = 3;
  EXPECT_FALSE(updater::is_edwards25519_point(y2.data()));
  EXPECT_TRUE(updater::is_edwards25519_point(y3.data()));
}

TEST(UpdateSignatureTest, DevelopmentKeyIsBuiltIn) {
  // A key of 32 bytes takes 44 Base64 characters; the cut leaves out whatever follows in the file,
  // such as a line end.
  EXPECT_EQ(std::string(build::UPDATE_PUBLIC_KEY), test::read_file(test::dev_key_dir() + "/public.b64").substr(0, 44));
}

TEST(UpdateSignatureTest, SignedDigestVerifies) {
  log::Capture cap;
  auto digest = test::sha256_of("new build");
  EXPECT_TRUE(verify_update_signature(digest, test::sign_update("new build")).ok());
  // The strict decoder refuses a line end, so the outer whitespace has to be trimmed before
  // decoding.
  EXPECT_TRUE(verify_update_signature(digest, " " + test::sign_update("new build") + "\r\n").ok());
  EXPECT_EQ(cap.count("updater: update signature rejected"), 0u);
}

TEST(UpdateSignatureTest, BadSignaturesAreRejected) {
  auto digest = test::sha256_of("new build");
  std::string good = test::sign_update("new build");
  auto raw = updater::decode_base64_strict(good).value();
  std::string forged = good;
  // Swaps one symbol for a different valid one, so the text still decodes to 64 bytes and only the
  // Ed25519 check can refuse it.
  forged[5] = forged[5] == 'A' ? 'B' : 'A';
  auto short_sig = std::vector<uint8_t>(raw.begin(), raw.begin() + 63);
  struct Case {
    std::string signature;
    std::string reason_part;
  };
  // 64 bytes make 88 characters ending in "==". Dropping four leaves 63 bytes, dropping one leaves
  // 87 characters, which is no multiple of four, and "B=" at the end leaves the spare bits 01.
  // Empty text decodes to zero bytes, so it fails on length. An empty reason_part matches any
  // reason.
  const Case cases[] = {
      {forged, ""},
      {test::sign_update("other build"), ""},
      {test::base64(short_sig.data(), short_sig.size()), "wrong length"},
      {good.substr(0, good.size() - 4), "wrong length"},
      {good.substr(0, good.size() - 1), "invalid length"},
      {good.substr(0, good.size() - 2) + "B=", "trailing bits"},  // 64 bytes end in 4 spare bits
      {"", "wrong length"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case, so a record from an earlier one cannot satisfy the search.
    log::Capture cap;
    auto r = verify_update_signature(digest, c.signature);
    ASSERT_FALSE(r.ok()) << c.signature;
    EXPECT_EQ(r.error().display(), kRejected);
    auto e = cap.find("updater: update signature rejected");
    ASSERT_TRUE(e) << c.signature;
    EXPECT_EQ(e->level, log::Level::Error);
    EXPECT_EQ(e->target, "halvane_lib::updater::crypto");
    EXPECT_NE(log::field(*e, "reason").value_or("").find(c.reason_part), std::string::npos) << *log::field(*e, "reason");
  }
}

TEST(UpdateSignatureTest, UnusableKeys) {
  auto digest = test::sha256_of("new build");
  std::string sig = test::sign_update("new build");
  std::vector<uint8_t> y2(32, 0);
  y2[0] = 2;
  std::vector<uint8_t> y3(32, 0);
  y3[0] = 3;
  struct Case {
    std::string key;
    std::string reason_part;
  };
  // The signature is good throughout, so the key is at fault. The rows fail at successive steps:
  // text whose length is no multiple of four, three bytes instead of 32, then 32 bytes that name
  // no point on the curve.
  const Case cases[] = {
      {"s+vnSfM4SBIF5cS5P0MIDcPVeMdsi+86S8qsHWjUQ8", "invalid length"},
      {"AAAA", "wrong length"},
      {test::base64(y2.data(), y2.size()), "Edwards25519"},
  };
  for (const auto& c : cases) {
    log::Capture cap;
    auto r = updater::verify_update_signature_with_key(digest, sig, c.key);
    ASSERT_FALSE(r.ok()) << c.key;
    EXPECT_EQ(r.error().display(), kUnusable);
    auto e = cap.find("updater: embedded public key is unusable");
    ASSERT_TRUE(e) << c.key;
    EXPECT_NE(log::field(*e, "reason").value_or("").find(c.reason_part), std::string::npos) << *log::field(*e, "reason");
  }
  // A valid point that is not the signing key: the signature is what fails.
  auto r = updater::verify_update_signature_with_key(digest, sig, test::base64(y3.data(), y3.size()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), kRejected);
}

}  // namespace
}  // namespace hv
