#pragma once
// launch_game: checks the game files, builds the Java command line, starts the game, registers
// it and hands it to the output and wait threads, the mods monitor and the presence.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/app_handle.hpp"
#include "core/result.hpp"
#include "launcher/launch_args.hpp"
#include "launcher/mods_monitor.hpp"
#include "platform/process.hpp"
#include "servers/records.hpp"

namespace hv {
class ServersCache;
}

namespace hv::launcher {

// The path of a Java executable in <game_dir>/java, or the reason there is none.
Result<std::filesystem::path, std::string> find_java(const std::filesystem::path& game_dir,
                                                     const platform::FolderGate& gate = {});
// "Ошибка при запуске игры: {}".
std::string game_spawn_error(const std::string& system_error);

// How the launch reaches the rest of the program. launch_game binds these to the server cache
// and the session; tests bind their own.
struct LaunchEnvironment {
  // The server of this id, or none.
  std::function<std::optional<GameServer>(const std::string& server_id)> find_server;
  // The signed-in player's nickname, or none.
  std::function<std::optional<std::string>()> nickname;
  platform::ProcessLauncher* processes = nullptr;  // null: the system's
  std::chrono::milliseconds mods_poll_interval = MODS_POLL_INTERVAL;
};

// The launch's steps with its collaborators given. Returns the game's pid or the user's message.
Result<uint32_t, std::string> launch_game_with(AppHandle& app, const std::string& server_id,
                                               const std::filesystem::path& game_dir, uint32_t ram_gib,
                                               bool debug_mode, const LaunchEnvironment& env);

// What the launch reads of a server list entry.
GameServer game_server_from(const Server& server);

// The launch of one server's game, as the launch_game command runs it on the blocking pool: the
// server comes from `cache`, the player's nickname from the cached profile.
Result<uint32_t, std::string> launch_game(AppHandle& app, const std::string& server_id,
                                          const std::filesystem::path& game_dir, uint32_t ram_gib, bool debug_mode,
                                          const ServersCache& cache);

}  // namespace hv::launcher
