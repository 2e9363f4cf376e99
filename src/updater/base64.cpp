/*
 * Turns Base64 text into bytes in a single pass, rejecting bad lengths, symbols, padding and
 * leftover bits with a reason that gives the length or offset.
 */
#include "updater/base64.hpp"

#include <fmt/format.h>

namespace hv::updater {
namespace {

int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string describe_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02x}", u);
}

}  // namespace

Result<std::vector<uint8_t>, std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return fail(fmt::format("invalid length {} (not a multiple of 4)", text.size()));
  size_t pad = 0;
  // At most two "=" count as padding; an earlier one reaches the loop and is refused, so "A==="
  // fails at offset 1.
  if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  const size_t data_len = text.size() - pad;

  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_len; ++i) {
    int v = symbol_value(text[i]);
    if (v < 0) {
      if (text[i] == '=') return fail(fmt::format("invalid padding at offset {}", i));
      return fail(fmt::format("invalid symbol {} at offset {}", describe_char(text[i]), i));
    }
    // Between rounds `acc` holds only the bits not yet written. "TWE=" gives 19, then 1238 with 12
    // bits: 77 goes out and 6 stays; then 388 with 10 bits: 97 goes out and 0 stays. "TWF=" would
    // leave 1.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  // With one "=" the last group carries 2 spare bits, with two "=" 4; they must be zero.
  if (acc != 0) return fail(fmt::format("non-zero trailing bits in the last symbol at offset {}", data_len - 1));
  return out;
}

}  // namespace hv::updater
