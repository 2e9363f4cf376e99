#pragma once
// The transport of the chat application's local presence connection: a byte stream to the
// application running on this machine. On POSIX systems it is a Unix socket named
// discord-ipc-0 .. discord-ipc-9 in the runtime folder; a Windows build puts a named pipe of
// the same names behind the same interface.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace hv::platform {

using PresenceDeadline = std::chrono::steady_clock::time_point;

class PresencePipe {
 public:
  virtual ~PresencePipe() = default;
  // Writes every byte, or fails when the peer is gone or the deadline passes first.
  virtual Result<void, std::string> write_all(std::string_view bytes, PresenceDeadline deadline) = 0;
  // Reads exactly `count` bytes; fails at end of stream or when the deadline passes first.
  virtual Result<std::string, std::string> read_exact(size_t count, PresenceDeadline deadline) = 0;
  // Closes the connection; later calls fail. Closing twice is harmless.
  virtual void close() = 0;
};

// The folders in which the application's endpoints may be, most likely first. Read from the
// environment (on POSIX: the first of XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP that is set, else
// /tmp, followed by its snap.discord and app/com.discordapp.Discord sub-folders).
std::vector<std::filesystem::path> presence_endpoint_dirs();

// Opens the first endpoint that accepts a connection: discord-ipc-0 .. discord-ipc-9 in each
// folder in turn. The error says why none could be opened.
Result<std::unique_ptr<PresencePipe>, std::string> open_presence_pipe(
    const std::vector<std::filesystem::path>& dirs);

// The id of this process, as the activity reports it.
int64_t own_process_id();

}  // namespace hv::platform
