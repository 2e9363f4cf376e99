/*
 * Talks to the chat application over one local pipe: connect opens it and trades a handshake for
 * READY, after which each set_activity needs a read_message to take its answer. Requests become
 * JSON, are framed by encode_frame and written; answers arrive through read_frame, which deals
 * with pings on the way. pipe_ is the whole connection state, and a failure in set_activity or
 * read_message leaves it set, so the caller must close. There is no lock: one thread at a time may
 * use a client.
 */
#include "discord/ipc_client.hpp"

#include <fmt/format.h>

#include <mutex>
#include <random>

#include "discord/ipc_messages.hpp"

namespace hv::discord {
namespace {

// The text of an error dispatch or close payload: "message (code N)", or what is there.
std::string describe_error_body(const std::string& payload) {
  auto body = json::from_text<IpcErrorBody>(payload);
  if (!body) return "unreadable answer: " + body.error();
  // A body with code 4000 and no message reads "no message (code 4000)".
  std::string text = body->message.value_or("no message");
  if (body->code) text += fmt::format(" (code {})", *body->code);
  return text;
}

}  // namespace

std::string make_nonce() {
  static std::mutex mu;
  // Shared by all callers and not thread-safe, hence both draws under the lock; the rest works on
  // locals.
  static std::mt19937_64 gen{std::random_device{}()};
  uint64_t hi = 0, lo = 0;
  {
    std::lock_guard lk(mu);
    hi = gen();
    lo = gen();
  }
  // The third group's top digit becomes 4 (0xabcd turns into 0x4bcd); below, the fourth group's
  // top two bits become 10, so it starts with 8, 9, a or b.
  hi = (hi & ~0xf000ull) | 0x4000ull;                                // version 4
  lo = (lo & ~(0xc000ull << 48)) | (0x8000ull << 48);                // RFC 4122 variant
  return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xffff, hi & 0xffff, lo >> 48,
                     lo & 0xffffffffffffull);
}

IpcClient::IpcClient(std::string client_id, std::vector<std::filesystem::path> endpoint_dirs,
                     std::chrono::milliseconds io_timeout)
    : client_id_(std::move(client_id)), endpoint_dirs_(std::move(endpoint_dirs)), io_timeout_(io_timeout) {}

IpcClient::~IpcClient() { drop(); }

// An absolute time, so reads and writes given the same value share one budget: of 5 s, a 2 s write
// leaves 3 s for the answer.
platform::PresenceDeadline IpcClient::deadline() const { return std::chrono::steady_clock::now() + io_timeout_; }

Result<void, std::string> IpcClient::connect() {
  auto opened = platform::open_presence_pipe(endpoint_dirs_);
  if (!opened) return fail(std::move(opened.error()));
  // Set before the handshake because write_frame and read_frame use it; each later failure must
  // therefore drop it.
  pipe_ = std::move(opened.value());

  auto until = deadline();
  Handshake hello{1, client_id_};
  if (auto w = write_frame(Opcode::Handshake, json::dump_compact(json::to_json(hello)), until); !w) {
    drop();
    return w;
  }
  auto frame = read_frame(until);
  if (!frame) {
    drop();
    return fail(std::move(frame.error()));
  }
  // Tested before parsing, as a Close payload is an error body, not a message.
  if (frame->opcode == static_cast<uint32_t>(Opcode::Close)) {
    drop();
    return fail("handshake refused: " + describe_error_body(frame->payload));
  }
  auto msg = json::from_text<IpcMessage>(frame->payload);
  if (frame->opcode == static_cast<uint32_t>(Opcode::Frame) && msg && msg->evt == "READY") return {};
  std::string why = !msg                  ? "unreadable answer to the handshake: " + msg.error()
                    : msg->evt == "ERROR" ? "handshake refused: " + describe_error_body(
                                                                      msg->data ? json::dump_compact(*msg->data) : "{}")
                                          : "unexpected answer to the handshake";
  drop();
  return fail(std::move(why));
}

Result<void, std::string> IpcClient::set_activity(const Activity& activity) {
  if (!pipe_) return fail(std::string("not connected"));
  SetActivityCommand cmd;
  cmd.args.pid = platform::own_process_id();
  cmd.args.activity = ActivityBody{activity.details, activity.state, {activity.start}, {activity.large_image}};
  cmd.nonce = make_nonce();
  return write_frame(Opcode::Frame, json::dump_compact(json::to_json(cmd)), deadline());
}

Result<void, std::string> IpcClient::read_message() {
  if (!pipe_) return fail(std::string("not connected"));
  auto frame = read_frame(deadline());
  if (!frame) return fail(std::move(frame.error()));
  if (frame->opcode == static_cast<uint32_t>(Opcode::Close))
    return fail("closed by peer: " + describe_error_body(frame->payload));
  return {};
}

Result<void, std::string> IpcClient::close() {
  if (!pipe_) return {};
  // The pipe is released even when the goodbye cannot be written; the result tells only of that
  // write.
  auto said = write_frame(Opcode::Close, "{}", deadline());
  pipe_->close();
  pipe_.reset();
  return said;
}

void IpcClient::drop() {
  if (pipe_) pipe_->close();
  pipe_.reset();
}

Result<void, std::string> IpcClient::write_frame(Opcode op, const std::string& payload,
                                                 platform::PresenceDeadline until) {
  return pipe_->write_all(encode_frame(op, payload), until);
}

Result<IpcClient::Frame, std::string> IpcClient::read_frame(platform::PresenceDeadline until) {
  for (;;) {
    auto head = pipe_->read_exact(kFrameHeaderSize, until);
    if (!head) return fail(std::move(head.error()));
    FrameHeader h = decode_frame_header(*head);
    // Checked before the body is read, so a bad header cannot ask for up to 4 GiB: 1048576 passes,
    // 1048577 fails. The body then stays unread, so the connection cannot be used further.
    if (h.length > kMaxFramePayload) return fail(fmt::format("answer too long ({} bytes)", h.length));
    auto body = pipe_->read_exact(h.length, until);
    if (!body) return fail(std::move(body.error()));
    if (h.opcode == static_cast<uint32_t>(Opcode::Ping)) {
      // Echoes the ping's payload under the same deadline, so pings do not extend the wait.
      if (auto w = write_frame(Opcode::Pong, *body, until); !w) return fail(std::move(w.error()));
      continue;
    }
    if (h.opcode == static_cast<uint32_t>(Opcode::Pong)) continue;
    return Frame{h.opcode, std::move(body.value())};
  }
}

}  // namespace hv::discord
