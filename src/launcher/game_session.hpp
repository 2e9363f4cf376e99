#pragma once
// The threads that go with a running game: two "game-output" threads forwarding its standard
// output and error to the log, and the "game-wait" thread that winds the game down at its end.
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/result.hpp"
#include "launcher/game_event.hpp"
#include "launcher/mods_monitor.hpp"
#include "platform/process.hpp"

namespace hv::launcher {

inline constexpr size_t GAME_OUTPUT_BUFFER = 8192;
// Output without a line break is logged in pieces of at most this many bytes.
inline constexpr size_t GAME_OUTPUT_MAX_LINE = 64 * 1024;
// How long the output pipes are still read once the game has ended: something the game started
// outside its process group may hold them open for as long as it lives.
inline constexpr std::chrono::milliseconds GAME_OUTPUT_GRACE{1000};

using GameLineLogger = void (*)(const std::string& server_name, const std::string& line);

void log_game_stdout_line(const std::string& server_name, const std::string& line);  // DEBUG game_stdout
void log_game_stderr_line(const std::string& server_name, const std::string& line);  // WARN game_stderr

// Reads lines from `pipe` until its end, logging every valid UTF-8 line without its "\r\n"; a
// line longer than GAME_OUTPUT_MAX_LINE goes out in pieces, each cut between characters. With a
// `game`, reading also stops `grace` after that process has ended.
void pump_game_output(platform::UniqueFd pipe, const std::string& server_name, GameLineLogger log_line,
                      std::optional<platform::ProcessHandle> game = std::nullopt,
                      std::chrono::milliseconds grace = GAME_OUTPUT_GRACE);

// Takes the child's output pipes (none in debug mode) and starts one "game-output" thread for each.
void forward_game_output(platform::ChildProcess& child, const std::string& server_name);

// game_exited to the page, then presence back to idle.
void emit_game_exited(AppHandle& app, const GameEventPayload& game);

// Starts a named thread running `body`; a test may put one in that refuses.
using ThreadStarter = std::function<Result<std::thread, std::string>(std::string name, std::function<void()> body)>;
Result<std::thread, std::string> start_game_thread(std::string name, std::function<void()> body);

// Hands the child and the monitor to a detached "game-wait" thread. When that thread cannot start
// the game is stopped, collected, unregistered and reported as exited, and "Не удалось отследить
// работу игры" is returned.
Result<void, std::string> spawn_game_watcher(AppHandle& app, platform::ChildProcess child,
                                             const GameEventPayload& game,
                                             std::optional<ModsMonitorHandle> monitor,
                                             const ThreadStarter& start = start_game_thread);

}  // namespace hv::launcher
