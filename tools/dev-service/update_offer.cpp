/*
 * Prepares the update offer once, before the service binds its port: it loads or generates the
 * build, hashes it with SHA-256 and signs the digest with the Ed25519 key. Bytes, digest and
 * signature leave together, so they always describe the same content. A later change to the files
 * on disk has no effect until a restart.
 */
#include "update_offer.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace devsvc {
namespace {

// An empty file gives an empty string; nothing is returned only when the file cannot be opened.
std::optional<std::string> read_whole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The version is part of the script, so each offered version has its own digest and signature.
std::string default_build(const std::string& version) {
  return "#!/bin/sh\n# Development build served as an update.\necho \"Halvane development build " + version + "\"\n";
}

}  // namespace

SignResult sign_build(const UpdateOffer& offer) {
  SignResult r;
  SignedBuild b;
  if (offer.build) {
    auto bytes = read_whole(*offer.build);
    if (!bytes) {
      r.error = "cannot read the update build " + offer.build->string();
      return r;
    }
    b.bytes = std::move(*bytes);
  } else {
    b.bytes = default_build(offer.version);
  }

  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(b.bytes.data(), b.bytes.size(), digest, &len, EVP_sha256(), nullptr);
  char hex[3];
  for (unsigned char c : digest) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    b.sha256_hex += hex;
  }

  auto pem = read_whole(offer.key);
  if (!pem) {
    r.error = "cannot read the signing key " + offer.key.string();
    return r;
  }
  // The BIO reads from pem's buffer without copying it, so pem must outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  // A null key means the PEM could not be parsed; a key of another type, such as RSA, gets the
  // same error.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    r.error = "the signing key " + offer.key.string() + " is not an Ed25519 private key";
    return r;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char sig[64];
  size_t sig_len = sizeof sig;
  // Ed25519 signs the message itself (no pre-hash): here the 32 digest bytes.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &sig_len, digest, sizeof digest) != 1 || sig_len != 64) {
    r.error = "signing the update digest failed";
    return r;
  }
  // Base64 turns each started group of 3 bytes into 4 characters: 64 bytes make 22 groups, 88
  // characters, plus one for the terminating null.
  std::vector<unsigned char> b64(4 * ((sig_len + 2) / 3) + 1);
  // The returned length leaves out the null, so the string gets exactly 88 characters.
  int n = EVP_EncodeBlock(b64.data(), sig, static_cast<int>(sig_len));
  b.signature_b64.assign(reinterpret_cast<const char*>(b64.data()), static_cast<size_t>(n));
  r.build = std::move(b);
  return r;
}

}  // namespace devsvc
