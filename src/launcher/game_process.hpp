#pragma once
// The registry of games being launched and running: one launch per server id at a time, a
// handle to every running game so it can be stopped, cleared when the game's process ends.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/process.hpp"

namespace hv::launcher {

inline constexpr std::chrono::milliseconds STOP_GAME_WAIT{2000};

struct RunningGame {
  std::string server_id;
  platform::ProcessHandle handle;  // the registry's own duplicate, closed with the entry
  uint32_t pid = 0;
};

// The process-wide registry, guarded by `mu`. The lock covers list operations and handle
// duplication only, never termination, waits, events or joins.
struct RunningGames {
  std::mutex mu;
  std::vector<std::string> launching;
  std::vector<RunningGame> running;

  static RunningGames& instance();
};

// Proof that a launch for one server id is in progress; discarding it unregistered frees the id.
class LaunchGuard {
 public:
  explicit LaunchGuard(std::string server_id) : server_id_(std::move(server_id)) {}
  ~LaunchGuard();
  LaunchGuard(LaunchGuard&& o) noexcept : server_id_(std::move(o.server_id_)), registered_(o.registered_) {
    o.registered_ = true;  // the moved-from guard releases nothing
  }
  LaunchGuard& operator=(LaunchGuard&&) = delete;
  LaunchGuard(const LaunchGuard&) = delete;

  const std::string& server_id() const { return server_id_; }
  bool registered() const { return registered_; }
  void mark_registered() { registered_ = true; }

 private:
  std::string server_id_;
  bool registered_ = false;
};

// Fails with "Игра для сервера {} уже запущена" while that id is launching or running.
Result<LaunchGuard, std::string> acquire_launch_guard(const std::string& server_id);
// Runs from the guard's destructor: an unregistered guard's id leaves `launching`.
void release_launch_guard(LaunchGuard& guard);
// Takes over the guard and records the child as running under its own duplicate handle.
Result<void, std::string> register_game(LaunchGuard guard, const platform::ChildProcess& child);
// Removes the running entry of `pid` (if any) and closes its handle.
void unregister_game(uint32_t pid);
// Kills the game with this pid; the entry stays until the game-wait thread sees the end.
Result<void, std::string> stop_game(uint32_t pid, std::chrono::milliseconds wait = STOP_GAME_WAIT);

// What the registry holds, for diagnostics and tests.
struct RegistrySnapshot {
  std::vector<std::string> launching;
  std::vector<std::pair<std::string, uint32_t>> running;  // server id, pid
};
RegistrySnapshot registry_snapshot();

}  // namespace hv::launcher
