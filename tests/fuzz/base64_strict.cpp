// Fuzz target: the strict Base64 decoder. Every accepted text must be the one canonical encoding
// of what it decodes to, and every byte string's encoding must decode back to it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record_fuzz.hpp"
#include "updater/base64.hpp"

namespace {

std::string encode(const uint8_t* p, size_t n) {
  static const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t group = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += i + 1 < n ? kAlphabet[group >> 6 & 63] : '=';
    out += i + 2 < n ? kAlphabet[group & 63] : '=';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto decoded = hv::updater::decode_base64_strict(text)) {
    if (encode(decoded->data(), decoded->size()) != text) hv::fuzz::broken("accepted a non-canonical encoding", text);
  } else if (decoded.error().empty()) {
    hv::fuzz::broken("refusal without a reason", text);
  }
  const std::string encoded = encode(data, size);
  auto back = hv::updater::decode_base64_strict(encoded);
  if (!back) hv::fuzz::broken("refused a canonical encoding", back.error());
  if (*back != std::vector<uint8_t>(data, data + size)) hv::fuzz::broken("decoded to other bytes", encoded);
  return 0;
}
