// These lines belong to the launch: they carry the game launcher's log target.
#include "launcher/game_session.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/app_data.hpp"
#include "core/logging/log.hpp"
#include "discord/presence.hpp"
#include "launcher/game_process.hpp"
#include "platform/named_thread.hpp"

namespace hv::launcher {
namespace {

constexpr std::string_view kTarget = "halvane_lib::launcher::game_launcher";
// A read error is skipped; only a run of this many in a row (a broken descriptor) ends the loop.
constexpr int kMaxReadErrorsInARow = 64;

void pass_line(std::string& line, const std::string& server_name, GameLineLogger log_line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (is_valid_utf8(line)) log_line(server_name, line);
  line.clear();
}

// The first GAME_OUTPUT_MAX_LINE bytes of an overlong line, cut before a character that would
// not fit whole, logged as a line of their own.
void pass_piece(std::string& line, const std::string& server_name, GameLineLogger log_line) {
  size_t cut = GAME_OUTPUT_MAX_LINE;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80; ++back) --cut;
  if ((static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut = GAME_OUTPUT_MAX_LINE;  // not UTF-8 anyway
  std::string piece = line.substr(0, cut);
  line.erase(0, cut);
  if (is_valid_utf8(piece)) log_line(server_name, piece);
}

void wait_for_game(AppHandle& app, platform::ChildProcess child, std::optional<ModsMonitorHandle> monitor,
                   const GameEventPayload& game) {
  auto exited = child.handle.wait();
  if (exited) {
    const auto& code = exited.value().code;
    log::info(kTarget, "launch_game: process exited",
              {log::f("pid", game.pid), log::display("code", code ? fmt::format("Some({})", *code) : "None")});
  } else {
    log::error(kTarget, fmt::format("launch_game: wait error: {}", exited.error()), {log::f("pid", game.pid)});
  }
  unregister_game(game.pid);
  monitor.reset();  // stops the mods monitor and joins it, so security_warning is already out
  emit_game_exited(app, game);
  child.handle.close();
  child.stdout_pipe.reset();
  child.stderr_pipe.reset();
}

}  // namespace

void log_game_stdout_line(const std::string& server_name, const std::string& line) {
  log::debug("game_stdout", line, {log::f("server", server_name)});
}

void log_game_stderr_line(const std::string& server_name, const std::string& line) {
  log::warn("game_stderr", line, {log::f("server", server_name)});
}

void pump_game_output(platform::UniqueFd pipe, const std::string& server_name, GameLineLogger log_line,
                      std::optional<platform::ProcessHandle> game, std::chrono::milliseconds grace) {
  char buffer[GAME_OUTPUT_BUFFER];
  std::string line;
  int errors = 0;
  std::optional<std::chrono::steady_clock::time_point> cutoff;  // set once the game has ended
  while (true) {
    int timeout = -1;
    if (cutoff) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*cutoff - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    pollfd fds[2] = {{pipe.get(), POLLIN, 0}, {game ? game->ended_fd() : -1, POLLIN, 0}};
    const nfds_t watched = game && !cutoff ? 2 : 1;
    int ready = ::poll(fds, watched, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      if (++errors >= kMaxReadErrorsInARow) break;
      continue;
    }
    if (watched == 2 && fds[1].revents != 0) cutoff = std::chrono::steady_clock::now() + grace;
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (++errors >= kMaxReadErrorsInARow) break;
      continue;
    }
    errors = 0;
    std::string_view chunk(buffer, static_cast<size_t>(n));
    while (!chunk.empty()) {
      const size_t nl = chunk.find('\n');
      const size_t take = nl == std::string_view::npos ? chunk.size() : nl + 1;
      line.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
      const bool ended = nl != std::string_view::npos;
      while (line.size() - (ended ? 1 : 0) > GAME_OUTPUT_MAX_LINE) pass_piece(line, server_name, log_line);
      if (ended) pass_line(line, server_name, log_line);
    }
  }
  if (!line.empty()) pass_line(line, server_name, log_line);  // a last line without "\n"
}

void forward_game_output(platform::ChildProcess& child, const std::string& server_name) {
  struct Stream {
    std::optional<platform::UniqueFd>* pipe;
    GameLineLogger log_line;
  };
  for (Stream s : {Stream{&child.stdout_pipe, &log_game_stdout_line}, Stream{&child.stderr_pipe, &log_game_stderr_line}}) {
    if (!*s.pipe) continue;
    platform::UniqueFd fd = std::move(**s.pipe);
    s.pipe->reset();
    // The pump's own handle to the game tells it when the game has ended.
    auto game = child.handle.duplicate();
    std::optional<platform::ProcessHandle> watched;
    if (game) watched = std::move(game).value();
    auto t = platform::start_named_thread(
        "game-output",
        [fd = std::move(fd), name = server_name, log_line = s.log_line, watched = std::move(watched)]() mutable {
          pump_game_output(std::move(fd), name, log_line, std::move(watched));
        });
    if (!t) {
      log::warn(kTarget, fmt::format("launch_game: game output is not forwarded: {}", t.error()));
      continue;
    }
    t.value().detach();
  }
}

void emit_game_exited(AppHandle& app, const GameEventPayload& game) {
  try {
    app.emit("game_exited", game_event_payload(game));
  } catch (const std::exception& e) {
    log::error(kTarget, fmt::format("launch_game: emit game_exited failed: {}", e.what()), {log::f("pid", game.pid)});
  }
  set_presence_idle();
}

Result<std::thread, std::string> start_game_thread(std::string name, std::function<void()> body) {
  return platform::start_named_thread(std::move(name), std::move(body));
}

Result<void, std::string> spawn_game_watcher(AppHandle& app, platform::ChildProcess child,
                                             const GameEventPayload& game,
                                             std::optional<ModsMonitorHandle> monitor, const ThreadStarter& start) {
  // Kept back in case the thread cannot start: the child's own handle goes with the thread's data.
  auto reaper = child.handle.duplicate();
  struct WaitData {
    platform::ChildProcess child;
    std::optional<ModsMonitorHandle> monitor;
  };
  auto data = std::make_shared<WaitData>(WaitData{std::move(child), std::move(monitor)});
  auto t = start("game-wait", [&app, data = std::move(data), game]() mutable {
    auto owned = std::move(data);
    wait_for_game(app, std::move(owned->child), std::move(owned->monitor), game);
  });
  if (t) {
    t.value().detach();
    return {};
  }
  // The thread's data (child handles, monitor) is gone by now; the registry's handle still
  // reaches the game.
  log::error(kTarget, fmt::format("launch_game: failed to watch the game: {}", t.error()), {log::f("pid", game.pid)});
  bool stopped = static_cast<bool>(stop_game(game.pid));
  // Collected here, or the killed game would stay behind as a zombie; a game that could not be
  // stopped is not waited for.
  if (reaper) {
    auto ended = reaper.value().wait_for(std::chrono::milliseconds(0));
    if (stopped || (ended && ended.value())) (void)reaper.value().wait();
  }
  unregister_game(game.pid);
  emit_game_exited(app, game);
  return fail(std::string("Не удалось отследить работу игры"));
}

}  // namespace hv::launcher
