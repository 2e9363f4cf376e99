#pragma once
// launch_game_command: settings, the cached server, its game folder, then the launch itself on
// the blocking pool.
#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "ipc/dispatcher.hpp"

namespace hv {

// Runs on the blocking pool: everything before the launch is quick and reads only local state.
Result<uint32_t, std::string> launch_game_command(AppHandle& app, const std::string& server_id,
                                                  const std::string& server_name, ServersCache& cache);

}  // namespace hv
