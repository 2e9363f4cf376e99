#pragma once
// SHA-256 of the downloaded update and the Ed25519 check of its signature (OpenSSL EVP).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace hv {

using Sha256Digest = std::array<uint8_t, 32>;

// A running SHA-256, fed chunk by chunk as the download arrives.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t size);
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// 64 lower-case hexadecimal characters.
std::string hex_lower(const Sha256Digest& digest);

// Each logs one ERROR line and returns the error the user sees.
LauncherError public_key_unusable(std::string_view reason);
LauncherError signature_rejected(std::string_view reason);

// Verifies the Base64 `signature` over the 32 raw digest bytes with UPDATE_PUBLIC_KEY.
Result<void, LauncherError> verify_update_signature(const Sha256Digest& digest, std::string_view signature);

namespace updater {

// The same check with another Base64 public key (the built-in one is a build setting).
Result<void, LauncherError> verify_update_signature_with_key(const Sha256Digest& digest, std::string_view signature,
                                                             std::string_view public_key_b64);

// Whether 32 bytes decode to a point of Edwards25519 (y below 2^255, x recoverable).
bool is_edwards25519_point(const uint8_t key[32]);

// RFC 8032 Ed25519 verification (cofactorless; S must be below the group order). Empty on
// success, else the reason.
std::string ed25519_verify(const uint8_t key[32], const uint8_t* message, size_t message_len,
                           const uint8_t signature[64]);

}  // namespace updater
}  // namespace hv
