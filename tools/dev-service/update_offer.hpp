#pragma once
// The signed update offer: the served build, its SHA-256 digest and the Ed25519 signature
// over that digest, made once at start with the development key.
#include <optional>
#include <string>

#include "options.hpp"

namespace devsvc {

struct SignedBuild {
  std::string bytes;
  std::string sha256_hex;
  std::string signature_b64;
};

// The error text is returned when the build or the key cannot be read or the signing fails.
struct SignResult {
  std::optional<SignedBuild> build;
  std::string error;
};
SignResult sign_build(const UpdateOffer& offer);

}  // namespace devsvc
