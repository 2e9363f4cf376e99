/*
 * Resolves a server id to its cached record and its game folder, then hands both the id and the
 * folder to the launcher, passing the first failure back as the player's message.
 */
#include "ipc/launch_game_command.hpp"

#include <fmt/format.h>

#include "config/settings.hpp"
#include "core/logging/log.hpp"
#include "launcher/game_launcher.hpp"
#include "pipeline/paths.hpp"
#include "servers/service.hpp"

namespace hv {
namespace {
constexpr std::string_view kTarget = "halvane_lib::ipc::commands";
}

Result<uint32_t, std::string> launch_game_command(AppHandle& app, const std::string& server_id,
                                                  const std::string& server_name, ServersCache& cache) {
  auto settings = load_config();
  if (!settings) return fail(std::move(settings.error()));
  auto server = find_cached_server(cache, server_id);
  if (!server) return fail(fmt::format("Сервер с ID {} не найден", server_id));
  // A differing name only logs a warning: the id decides which server starts, and the folder below
  // comes from the cached record, not from the requested name.
  if (server->name != server_name)
    log::warn(kTarget, "launch_game: server name differs from cache, using cached name",
              {log::f("requested", server_name), log::f("cached", server->name)});
  auto game_dir = server_dir(*settings, *server);
  if (!game_dir) return fail(std::move(game_dir.error()));
  return launcher::launch_game(app, server_id, *game_dir, settings->ram_allocation, settings->debug_mode, cache);
}

}  // namespace hv
