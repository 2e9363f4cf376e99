#pragma once
// Frames of the chat application's local presence connection: a little-endian u32 opcode, a
// little-endian u32 payload length, then the payload (UTF-8 JSON).
#include <cstdint>
#include <string>
#include <string_view>

namespace hv::discord {

enum class Opcode : uint32_t { Handshake = 0, Frame = 1, Close = 2, Ping = 3, Pong = 4 };

inline constexpr size_t kFrameHeaderSize = 8;
// Answers are a few kilobytes; a longer length means the stream is not what we think it is.
inline constexpr uint32_t kMaxFramePayload = 1u << 20;

struct FrameHeader {
  uint32_t opcode = 0;
  uint32_t length = 0;
};

std::string encode_frame(Opcode op, std::string_view payload);
// `bytes` holds at least kFrameHeaderSize bytes.
FrameHeader decode_frame_header(std::string_view bytes);

}  // namespace hv::discord
