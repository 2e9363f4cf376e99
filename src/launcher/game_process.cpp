/*
 * Tracks each server id from launch to exit in two lists under one mutex. An id enters `launching`
 * with its guard, moves to `running` when the child is registered, and leaves when the game is
 * unregistered by pid; a guard dropped earlier takes its id out of `launching`. Stopping a game
 * works on a duplicate handle and leaves the entry in place.
 */
#include "launcher/game_process.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/logging/log.hpp"

namespace hv::launcher {
namespace {
constexpr std::string_view kTarget = "halvane_lib::launcher::game_process";
}

RunningGames& RunningGames::instance() {
  static RunningGames games;
  return games;
}

LaunchGuard::~LaunchGuard() { release_launch_guard(*this); }

Result<LaunchGuard, std::string> acquire_launch_guard(const std::string& server_id) {
  auto& g = RunningGames::instance();
  std::lock_guard lk(g.mu);
  // Both lists are checked under the same lock as the insertion below, so two simultaneous
  // launches of one id cannot both pass.
  bool busy = std::find(g.launching.begin(), g.launching.end(), server_id) != g.launching.end() ||
              std::any_of(g.running.begin(), g.running.end(),
                          [&](const RunningGame& r) { return r.server_id == server_id; });
  if (busy) return fail(fmt::format("Игра для сервера {} уже запущена", server_id));
  g.launching.push_back(server_id);
  // The temporary guard is destroyed while `lk` is still held. Being moved from, it counts as
  // registered, so its destructor returns before it would lock `mu` a second time.
  return LaunchGuard(server_id);
}

void release_launch_guard(LaunchGuard& guard) {
  if (guard.registered()) return;
  auto& g = RunningGames::instance();
  std::lock_guard lk(g.mu);
  std::erase(g.launching, guard.server_id());
}

Result<void, std::string> register_game(LaunchGuard guard, const platform::ChildProcess& child) {
  auto dup = child.handle.duplicate();
  // Returning here destroys the unregistered guard, which frees the id for another try.
  if (!dup) return fail(fmt::format("Не удалось взять управление процессом игры: {}", dup.error()));
  {
    auto& g = RunningGames::instance();
    std::lock_guard lk(g.mu);
    uint32_t pid = child.id();
    // Both list changes share one lock, so no other launch can find the id absent from both.
    std::erase(g.launching, guard.server_id());
    g.running.push_back(RunningGame{guard.server_id(), std::move(dup).value(), pid});
  }
  guard.mark_registered();
  return {};
}

void unregister_game(uint32_t pid) {
  platform::ProcessHandle closing;  // closed after the lock is released
  auto& g = RunningGames::instance();
  std::lock_guard lk(g.mu);
  auto it = std::find_if(g.running.begin(), g.running.end(), [&](const RunningGame& r) { return r.pid == pid; });
  if (it == g.running.end()) return;
  closing = std::move(it->handle);
  // Fills the gap with the last entry, so the order is not kept: removing A from A, B, C leaves C,
  // B. The check avoids moving the last entry onto itself.
  if (it != std::prev(g.running.end())) *it = std::move(g.running.back());
  g.running.pop_back();
}

Result<void, std::string> stop_game(uint32_t pid, std::chrono::milliseconds wait) {
  log::info(kTarget, "stop_game: stopping", {log::f("pid", pid)});
  platform::ProcessHandle handle;
  {
    auto& g = RunningGames::instance();
    std::lock_guard lk(g.mu);
    auto it = std::find_if(g.running.begin(), g.running.end(), [&](const RunningGame& r) { return r.pid == pid; });
    if (it == g.running.end()) return fail(std::string("Игра уже закрыта"));
    // The duplicate stays usable after the lock is released, even if the wait thread unregisters
    // the game and closes the registry's handle meanwhile.
    auto dup = it->handle.duplicate();
    if (!dup) return fail(fmt::format("Не удалось остановить игру: {}", dup.error()));
    handle = std::move(dup).value();
  }
  auto killed = handle.terminate(1);
  if (!killed) {
    // The process may already be on its way out; give it the wait before calling it a failure.
    auto ended = handle.wait_for(wait);
    // The message carries the error of the kill, not of the wait. An end seen within `wait` counts
    // as success.
    if (!ended || !ended.value()) return fail(fmt::format("Не удалось остановить игру: {}", killed.error()));
  }
  log::info(kTarget, "stop_game: terminated", {log::f("pid", pid)});
  return {};
}

RegistrySnapshot registry_snapshot() {
  auto& g = RunningGames::instance();
  std::lock_guard lk(g.mu);
  RegistrySnapshot s;
  s.launching = g.launching;
  // Only ids and pids are copied, so the snapshot holds no process handles.
  for (const auto& r : g.running) s.running.emplace_back(r.server_id, r.pid);
  return s;
}

}  // namespace hv::launcher
