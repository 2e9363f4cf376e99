#pragma once
// Rich presence: the process-wide presence state that the launch and the game's wait thread
// change, and the "discord-rpc" thread that keeps the chat application in line with it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.hpp"

namespace hv {

inline constexpr std::string_view DISCORD_APP_ID = build::DISCORD_APP_ID;
inline constexpr int PRESENCE_RETRY_SECS = 15;    // wait while not connected
inline constexpr int PRESENCE_REFRESH_SECS = 30;  // wait while connected
// Longest wait for one exchange (handshake and READY, activity and its answer).
inline constexpr int PRESENCE_IO_TIMEOUT_SECS = 5;
inline constexpr std::string_view kPresenceLargeImage = "logo";
inline constexpr std::string_view kPresenceThreadName = "discord-rpc";
inline constexpr std::string_view kPresenceIdleDetails = "В лаунчере";

struct PresenceState {
  std::string details{kPresenceIdleDetails};
  std::optional<std::string> state;
  int64_t start = 0;     // Unix seconds from which the elapsed time counts
  uint64_t version = 0;  // raised by one at every change
};

// A PresenceState under its mutex, with the condition variable that wakes the presence thread.
class Presence {
 public:
  Presence();  // start = now
  void set_playing(std::string_view details, std::string_view server_name);
  void set_idle();
  PresenceState snapshot() const;
  // Waits until the version differs from `seen`, `deadline` passes or `stop` is requested.
  void wait_for_change(uint64_t seen, std::chrono::steady_clock::time_point deadline, std::stop_token stop);

 private:
  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  PresenceState state_;
};

// PRESENCE: the process-wide presence, created on first use by whichever user comes first.
struct PresenceCell {
  Presence& operator*() const;
  Presence* operator->() const { return &**this; }
};
inline constexpr PresenceCell PRESENCE{};

void set_presence_playing(std::string_view details, std::string_view server_name);
void set_presence_idle();

struct PresenceLoopOptions {
  std::string client_id{DISCORD_APP_ID};
  std::vector<std::filesystem::path> endpoint_dirs;  // where the application's sockets may be
  std::chrono::milliseconds retry_wait{std::chrono::seconds(PRESENCE_RETRY_SECS)};
  std::chrono::milliseconds refresh_wait{std::chrono::seconds(PRESENCE_REFRESH_SECS)};
  std::chrono::milliseconds io_timeout{std::chrono::seconds(PRESENCE_IO_TIMEOUT_SECS)};
  std::stop_token stop;  // never requested in the program; tests end the loop with it
};

// Connects, sends the activity at every change and every refresh, reconnects when the
// connection is lost. Returns only when `options.stop` is requested.
void discord_presence_loop(Presence& presence, const PresenceLoopOptions& options);

// The body of the "discord-rpc" thread: PRESENCE with the built-in settings; never returns.
void run_discord_rpc();

// Starts the "discord-rpc" thread, detached. Never fails toward the caller: a thread that
// cannot be started is logged. `start_thread` starts its argument on a new thread and throws
// when it cannot (the default uses std::thread).
void start_discord_presence();
void start_discord_presence(const std::function<void(std::function<void()>)>& start_thread);

}  // namespace hv
