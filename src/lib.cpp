#include "lib.hpp"

#include "core/app_data.hpp"
#include "core/logging/log.hpp"
#include "core/malloc_arenas.hpp"
#include "core/logging/setup.hpp"
#include "discord/presence.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/broken_pipe.hpp"
#include "servers/service.hpp"
#include "shell/run_shell.hpp"
#include "startup.hpp"
#include "updater/bootstrap.hpp"

namespace hv {

int run(const std::function<void(shell::ShellConfig&)>& adjust) {
  cap_malloc_arenas();
  fix_start_folder();
  // A closed standard output must not end the launcher at its next log line.
  platform::ignore_broken_pipe();
  // Steps 1-5: filter, standard output, daily files, install.
  if (!log::init_logging()) {
    std::fputs("halvane: the log destination is already installed\n", stderr);
    return 1;
  }
  // Step 6.
  log::info("halvane_lib", "launcher: starting up", {log::f("version", LAUNCHER_VERSION)});
  // Step 7: the start-up installation; it may end the process once the installed copy runs.
  pre_run();
  // Steps 8-9: the legacy token, then the shared server cache.
  auto cache = prepare_session_and_cache();

  // Steps 10-12: the desktop shell, its setup step and the event loop.
  shell::ShellConfig config;
  config.cache = cache;
  config.dispatcher = invoke_handler;
  config.hooks.start_discord_presence = [](AppHandle&) { start_discord_presence(); };
  config.hooks.spawn_servers_refresh = [](Runtime& runtime, std::shared_ptr<ServersCache> shared) {
    // The refresh runs for the life of the process.
    static std::shared_ptr<Interval> refresh;
    refresh = servers_refresh_task(runtime, std::move(shared));
  };
  if (adjust) adjust(config);
  return shell::run_shell(std::move(config));
}

}  // namespace hv
