/*
 * Turns update bytes into the signature text that tests present as a published update. sign_update
 * hashes the bytes with SHA-256, passes the 32-byte digest to sign_raw as the message, and encodes
 * the result with base64. The private key is read from the fixtures folder on each call, so no
 * state is kept between signatures.
 */
#pragma once
// Signs update digests with the development key's private half (tests only).
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/env.hpp"
#include "updater/crypto.hpp"

namespace hv::test {

inline std::string dev_key_dir() { return std::string(HALVANE_TEST_FIXTURES) + "/update-dev-key"; }

inline std::string base64(const uint8_t* data, size_t size) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. For a 64-byte signature
  // that is 4 * 22 + 1 = 89 bytes, cut to 88 by the resize.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<size_t>(n));
  return out;
}

inline std::vector<uint8_t> sign_raw(const uint8_t* message, size_t size) {
  FILE* f = std::fopen((dev_key_dir() + "/private.pem").c_str(), "r");
  if (f == nullptr) throw std::runtime_error("no development key");
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<uint8_t> sig(64);
  size_t len = sig.size();
  // The digest type is null, so no separate hash is chosen here.
  if (key == nullptr || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(ctx, sig.data(), &len, message, size) != 1)
    throw std::runtime_error("signing failed");
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return sig;
}

inline Sha256Digest sha256_of(std::string_view bytes) {
  Sha256 h;
  h.update(bytes.data(), bytes.size());
  return h.finish();
}

// Base64 signature of the digest of `bytes`, as the service publishes it.
inline std::string sign_update(std::string_view bytes) {
  auto digest = sha256_of(bytes);
  auto sig = sign_raw(digest.data(), digest.size());
  return base64(sig.data(), sig.size());
}

}  // namespace hv::test
