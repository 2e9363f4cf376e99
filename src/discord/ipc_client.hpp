#pragma once
// Client of the chat application's local presence connection: handshake, SET_ACTIVITY, one
// answer, close. Every exchange is bounded by the client's time-out, so an application that
// accepts the connection but never answers costs one time-out, not the thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "discord/ipc_frame.hpp"
#include "platform/presence_pipe.hpp"

namespace hv::discord {

struct Activity {
  std::string details;
  std::optional<std::string> state;
  int64_t start = 0;  // Unix seconds
  std::string large_image;
};

class IpcClient {
 public:
  IpcClient(std::string client_id, std::vector<std::filesystem::path> endpoint_dirs,
            std::chrono::milliseconds io_timeout);
  ~IpcClient();
  IpcClient(const IpcClient&) = delete;
  IpcClient& operator=(const IpcClient&) = delete;

  // Opens the connection, sends the handshake and waits for the READY dispatch.
  Result<void, std::string> connect();
  // Sends SET_ACTIVITY for this process.
  Result<void, std::string> set_activity(const Activity& activity);
  // Reads the next message (answering pings on the way) and discards it.
  Result<void, std::string> read_message();
  // Says goodbye and closes the connection. Harmless when not connected.
  Result<void, std::string> close();

 private:
  struct Frame {
    uint32_t opcode = 0;
    std::string payload;
  };
  Result<void, std::string> write_frame(Opcode op, const std::string& payload, platform::PresenceDeadline deadline);
  // The next frame other than a ping or a pong; a ping is answered with a pong first.
  Result<Frame, std::string> read_frame(platform::PresenceDeadline deadline);
  platform::PresenceDeadline deadline() const;
  // Closes the connection without a goodbye (a handshake that failed).
  void drop();

  std::string client_id_;
  std::vector<std::filesystem::path> endpoint_dirs_;
  std::chrono::milliseconds io_timeout_;
  std::unique_ptr<platform::PresencePipe> pipe_;
};

// A fresh random nonce (a version 4 UUID in text form).
std::string make_nonce();

}  // namespace hv::discord
