#pragma once
// Strict standard Base64 (RFC 4648, "+" and "/"): padding required and canonical, and the
// unused low bits of the last character must be zero, so every byte string has one encoding.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace hv::updater {

// The decoded bytes, or a short English reason for the log.
Result<std::vector<uint8_t>, std::string> decode_base64_strict(std::string_view text);

}  // namespace hv::updater
