/*
 * Trims UTF-8 text by decoding one character at a time, forward from the start and then backward
 * from the end. The result is a view into the caller's bytes and must not outlive them. A byte
 * that cannot start a character, or a sequence cut short, ends the trimming on that side.
 */
#include "updater/trim.hpp"

#include <cstdint>

namespace hv::updater {
namespace {

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Length of the UTF-8 sequence starting with `lead`, 0 for a byte that cannot start one.
size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 0;
}

// The caller makes sure that `len` bytes exist from `i`. E2 80 83 gives 0x02, then 0x80, then
// 0x2003, a space.
uint32_t decode_at(std::string_view s, size_t i, size_t len) {
  auto lead = static_cast<unsigned char>(s[i]);
  uint32_t cp = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len = sequence_length(static_cast<unsigned char>(s[begin]));
    if (len == 0 || begin + len > s.size() || !is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back over continuation bytes to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    // The length must match the bytes stepped over: for "a" followed by a stray 0x80 it is 1
    // against 2, so both stay.
    size_t len = sequence_length(static_cast<unsigned char>(s[start]));
    if (len != end - start || !is_white_space(decode_at(s, start, len))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace hv::updater
