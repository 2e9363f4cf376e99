/*
 * Computes SHA-256 digests and checks an update's Ed25519 signature over the 32 raw digest bytes.
 * The check decodes the public key and tests that it lies on the curve, then decodes the
 * signature, and only then calls OpenSSL. The first failing step ends it: the technical reason
 * goes to the log and the caller gets a fixed text, one for an unusable key and another for a
 * rejected signature.
 */
#include "updater/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "build_config.hpp"
#include "core/logging/log.hpp"
#include "updater/base64.hpp"
#include "api/text.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::updater::crypto";

// Takes the oldest queued OpenSSL error and drops the rest, so they cannot be reported as the
// cause of a later failure on this thread. `fallback` serves when the queue is empty, as a plain
// mismatch may leave it.
std::string openssl_reason(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  // Only fails when memory is exhausted; finish() then yields an all-zero digest that never matches.
  if (state_->ctx != nullptr) EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->ctx); }

void Sha256::update(const void* data, size_t size) {
  if (state_->ctx != nullptr) EVP_DigestUpdate(state_->ctx, data, size);
}

// Ends the hash: the context takes no more data after this, so call it once, after the last
// `update`.
Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  if (state_->ctx != nullptr) EVP_DigestFinal_ex(state_->ctx, out.data(), &len);
  return out;
}

std::string hex_lower(const Sha256Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : digest) {
    // High half first, so the byte 0xAF becomes "af" and 32 bytes give 64 characters.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

LauncherError public_key_unusable(std::string_view reason) {
  log::error(kTarget, "updater: embedded public key is unusable", {log::f("reason", reason)});
  return LauncherError::other("Лаунчер не может проверить обновление, скачайте его заново с сайта");
}

LauncherError signature_rejected(std::string_view reason) {
  log::error(kTarget, "updater: update signature rejected", {log::f("reason", reason)});
  return LauncherError::other("Подпись обновления не прошла проверку");
}

Result<void, LauncherError> verify_update_signature(const Sha256Digest& digest, std::string_view signature) {
  return updater::verify_update_signature_with_key(digest, signature, build::UPDATE_PUBLIC_KEY);
}

namespace updater {

bool is_edwards25519_point(const uint8_t key[32]) {
  // Decompression as RFC 8032 5.1.3: x^2 = (y^2 - 1) / (d y^2 + 1) must have a root mod p.
  uint8_t y_bytes[32];
  std::copy(key, key + 32, y_bytes);
  // The top bit of the last byte is the sign of x, not part of y. It has no bearing on whether a
  // root exists.
  y_bytes[31] &= 0x7F;
  BN_CTX* ctx = BN_CTX_new();
  if (ctx == nullptr) return false;
  BN_CTX_start(ctx);
  BIGNUM* p = BN_CTX_get(ctx);
  BIGNUM* y = BN_CTX_get(ctx);
  BIGNUM* d = BN_CTX_get(ctx);
  BIGNUM* t = BN_CTX_get(ctx);
  BIGNUM* u = BN_CTX_get(ctx);
  BIGNUM* v = BN_CTX_get(ctx);
  bool ok = false;
  // Once one `BN_CTX_get` fails the later ones fail too, so testing `v`, the last, covers all six.
  // Numbers from the context start at zero, so setting bit 255 and subtracting 19 gives p = 2^255
  // - 19. The chain stops at the first failed step and leaves `ok` false; at its end `t` holds u /
  // v, the candidate for x^2.
  if (v != nullptr && BN_set_bit(p, 255) && BN_sub_word(p, 19) && BN_lebin2bn(y_bytes, 32, y) != nullptr &&
      BN_nnmod(y, y, p, ctx) &&
      // d = -121665 / 121666
      BN_set_word(t, 121666) && BN_mod_inverse(t, t, p, ctx) != nullptr && BN_set_word(d, 121665) &&
      BN_mod_mul(d, d, t, p, ctx) && BN_sub(d, p, d) &&
      // u = y^2 - 1, v = d y^2 + 1
      BN_mod_sqr(t, y, p, ctx) && BN_copy(u, t) != nullptr && BN_mod_sub(u, u, BN_value_one(), p, ctx) &&
      BN_mod_mul(v, d, t, p, ctx) && BN_mod_add(v, v, BN_value_one(), p, ctx) &&
      BN_mod_inverse(v, v, p, ctx) != nullptr && BN_mod_mul(t, u, v, p, ctx)) {
    // Zero is its own root: y = 1 gives u = 0 and so x = 0. For other values `BN_mod_sqrt` returns
    // null when no root exists.
    ok = BN_is_zero(t) || BN_mod_sqrt(u, t, p, ctx) != nullptr;
  }
  // A value without a root leaves an error in OpenSSL's queue, though here it is an ordinary
  // answer.
  ERR_clear_error();
  BN_CTX_end(ctx);
  BN_CTX_free(ctx);
  return ok;
}

// Returns an empty string when the signature holds, otherwise the reason for the log. The arrays
// must really hold 32 and 64 bytes, as their lengths are not checked here.
std::string ed25519_verify(const uint8_t key[32], const uint8_t* message, size_t message_len,
                           const uint8_t signature[64]) {
  ERR_clear_error();
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, 32);
  if (pkey == nullptr) return openssl_reason("the public key cannot be loaded");
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::string reason;
  // The digest type stays null because Ed25519 does its own hashing and takes the message whole,
  // in one call.
  if (ctx == nullptr || EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) != 1) {
    reason = openssl_reason("the verifier cannot be set up");
  } else {
    // OpenSSL's Ed25519 refuses S >= L and compares the encoding of [S]B - [k]A with R.
    int rc = EVP_DigestVerify(ctx, signature, 64, message, message_len);
    // Only 1 means a match; 0 and negative results are both refusals.
    if (rc != 1) reason = openssl_reason("signature does not match the digest and the public key");
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return reason;
}

Result<void, LauncherError> verify_update_signature_with_key(const Sha256Digest& digest, std::string_view signature,
                                                             std::string_view public_key_b64) {
  auto key = decode_base64_strict(public_key_b64);
  if (!key) return fail(public_key_unusable(key.error()));
  // Must precede the curve test, which reads 32 bytes from the pointer.
  if (key->size() != 32) return fail(public_key_unusable("wrong length"));
  if (!is_edwards25519_point(key->data()))
    return fail(public_key_unusable("public key is not a valid compressed Edwards25519 point"));

  // The strict decoder refuses white space, so a line break around the offered signature is
  // trimmed first. The key is decoded exactly as given.
  auto sig = decode_base64_strict(api::trim_unicode(signature));
  if (!sig) return fail(signature_rejected(sig.error()));
  if (sig->size() != 64) return fail(signature_rejected("wrong length"));

  std::string reason = ed25519_verify(key->data(), digest.data(), digest.size(), sig->data());
  if (!reason.empty()) return fail(signature_rejected(reason));
  return {};
}

}  // namespace updater
}  // namespace hv
