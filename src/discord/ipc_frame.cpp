/*
 * Packs and unpacks the frame header one byte at a time, so the little-endian order does not
 * depend on the host.
 */
#include "discord/ipc_frame.hpp"

namespace hv::discord {
namespace {

void put_u32(std::string& out, uint32_t v) {
  // Lowest byte first: 0x0102 goes out as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t get_u32(std::string_view b, size_t at) {
  uint32_t v = 0;
  // The unsigned cast keeps bytes from 0x80 up from being sign-extended.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

}  // namespace

std::string encode_frame(Opcode op, std::string_view payload) {
  std::string out;
  out.reserve(kFrameHeaderSize + payload.size());
  put_u32(out, static_cast<uint32_t>(op));
  put_u32(out, static_cast<uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

FrameHeader decode_frame_header(std::string_view bytes) { return {get_u32(bytes, 0), get_u32(bytes, 4)}; }

}  // namespace hv::discord
