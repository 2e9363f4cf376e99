/*
 * Runs a launch as one ordered sequence on the calling thread: the server id is claimed first,
 * then the server, folder, arguments and Java are settled, and only then is the process started.
 * Until the start a failure is a plain return, since the guard's destructor frees the id.
 * Afterwards the child goes through registration and output forwarding to the watcher thread,
 * which unregisters it and announces its exit. launch_game supplies lookups backed by the cache
 * and the profile; launch_game_with does the work.
 */
#include "launcher/game_launcher.hpp"

#include <fmt/format.h>

#include "auth/session.hpp"
#include "core/logging/log.hpp"
#include "discord/presence.hpp"
#include "launcher/game_folder_check.hpp"
#include "launcher/game_process.hpp"
#include "launcher/game_session.hpp"
#include "launcher/path_text.hpp"
#include "platform/target.hpp"
#include "platform/dir_walk.hpp"
#include "servers/service.hpp"

namespace hv::launcher {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "halvane_lib::launcher::game_launcher";
constexpr int kJavaSearchDepth = 3;  // the java folder itself is depth 0

// The status follows links, so a dangling link counts as missing, and so does a path whose status
// cannot be read; nothing is thrown.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::status(p, ec)) && !ec;
}

}  // namespace

Result<fs::path, std::string> find_java(const fs::path& game_dir, const platform::FolderGate& gate) {
  fs::path java_dir = game_dir / "java";
  if (!exists_any(java_dir)) return fail(std::string("Папка java не найдена"));
  fs::path bundled = java_dir / "bin" / platform::TARGET.java_executable_name;
  if (exists_any(bundled)) return bundled;

  std::optional<fs::path> found;
  platform::WalkOptions options;
  // Deep enough for a runtime unpacked into its own folder: in java/jre/bin/java the executable is
  // at depth 3.
  options.max_depth = kJavaSearchDepth;
  options.file_test = platform::FileTest::FollowLinks;  // a runtime may link its launcher binary
  options.before_open = gate;
  platform::walk_files(java_dir, options, [&](const platform::WalkEntry& e) {
    // Both names are accepted on every platform, and the first match in walk order ends the
    // search.
    if (e.name != "java.exe" && e.name != "java") return platform::WalkStep::Continue;
    found = java_dir / e.rel;
    return platform::WalkStep::Stop;
  });
  if (found) return *found;
  return fail(std::string("Исполняемый файл java не найден"));
}

std::string game_spawn_error(const std::string& system_error) {
  return fmt::format("Ошибка при запуске игры: {}", system_error);
}

Result<uint32_t, std::string> launch_game_with(AppHandle& app, const std::string& server_id,
                                               const fs::path& game_dir, uint32_t ram_gib, bool debug_mode,
                                               const LaunchEnvironment& env) {
  // Claimed before any other work, so a second launch of this id is refused while this one is
  // still preparing.
  auto guard = acquire_launch_guard(server_id);
  if (!guard) return fail(std::move(guard).error());

  std::optional<GameServer> server = env.find_server ? env.find_server(server_id) : std::nullopt;
  if (!server) {
    std::string message = fmt::format("Сервер с ID {} не найден", server_id);
    log::error(kTarget, fmt::format("launch_game: server fetch failed: {}", message));
    return fail(std::move(message));
  }
  std::optional<std::string> nickname = env.nickname ? env.nickname() : std::nullopt;

  log::info(kTarget, "launch_game: starting",
            {log::f("server", server->name), log::f("id", server_id), log::f("debug_mode", debug_mode)});

  if (auto refusal = game_folder_refusal(game_dir)) return fail(std::move(*refusal));
  GameLayout layout{game_dir};
  auto args = build_launch_args(*server, layout, ram_gib, nickname);
  if (!args) return fail(std::move(args).error());

  fs::path program = "java";
  // A failure here does not end the launch: its message is dropped and `program` stays the bare
  // name "java".
  if (auto java = find_java(game_dir)) {
    program = java.value();
    log::debug(kTarget, "launch_game: using bundled Java", {log::f("java", program)});
  } else {
    log::debug(kTarget, "launch_game: using system Java");
  }

  platform::ProcessLauncher& processes = env.processes ? *env.processes : platform::system_process_launcher();
  auto started = processes.start(platform::ProcessSpec{program, std::move(args).value(), game_dir, debug_mode});
  if (!started) return fail(game_spawn_error(started.error()));
  platform::ChildProcess child = std::move(started).value();

  uint32_t pid = child.id();
  log::info(kTarget, "launch_game: process spawned", {log::f("pid", pid), log::f("server", server->name)});

  // The guard is consumed either way. If registration fails, stop_game could not find this
  // process, so it is killed here and then waited for, which keeps it from lingering as a zombie.
  if (auto registered = register_game(std::move(guard).value(), child); !registered) {
    (void)child.handle.terminate(1);
    (void)child.handle.wait();
    return fail(std::move(registered).error());
  }

  // Must come before the watcher: this moves the output pipes out of `child`, and the whole child
  // is moved away below.
  forward_game_output(child, server->name);

  GameEventPayload game{pid, server_id, server->name};
  // The game is already running and registered, so an exception from the event must not skip the
  // steps that watch it and later unregister it.
  try {
    app.emit("game_launched", game_event_payload(game));
  } catch (const std::exception& e) {
    log::error(kTarget, fmt::format("launch_game: emit game_launched failed: {}", e.what()), {log::f("pid", pid)});
  }

  // Set before the watcher starts, because the watcher sets the presence to idle on exit; for a
  // game that ends at once, the reverse order could leave "playing" showing.
  set_presence_playing(*nickname, server->name);

  auto monitor = start_mods_monitor(app, game, game_dir, env.mods_poll_interval);

  // `app` is captured by reference in the wait thread, so it must outlive the game. If that thread
  // cannot start, the call itself tries to stop the game, unregisters it and emits game_exited, so
  // only the message is left to return.
  auto watched = spawn_game_watcher(app, std::move(child), game, std::move(monitor));
  if (!watched) return fail(std::move(watched).error());
  return pid;
}

GameServer game_server_from(const Server& server) {
  GameServer g;
  g.name = server.name;
  g.version = server.version;
  g.tags = server.tags;
  g.extras = server.extras;
  return g;
}

Result<uint32_t, std::string> launch_game(AppHandle& app, const std::string& server_id, const fs::path& game_dir,
                                          uint32_t ram_gib, bool debug_mode, const ServersCache& cache) {
  LaunchEnvironment env;
  // Capturing `cache` by reference is enough, as launch_game_with calls the lookup before it
  // returns and does not keep `env`.
  env.find_server = [&cache](const std::string& id) -> std::optional<GameServer> {
    auto server = find_cached_server(cache, id);
    if (!server) return std::nullopt;
    return game_server_from(*server);
  };
  env.nickname = []() -> std::optional<std::string> {
    auto user = cached_profile();
    if (!user) return std::nullopt;
    return user->nickname;
  };
  return launch_game_with(app, server_id, game_dir, ram_gib, debug_mode, env);
}

}  // namespace hv::launcher
