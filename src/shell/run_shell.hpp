#pragma once
// The desktop shell's part of start-up: single instance, shared state, shell services, setup and
// the dispatcher; then the generated configuration, the window and the event loop on the main
// thread until the program ends. Free of GTK headers, so start-up code can include it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "shell/dispatcher_fn.hpp"
#include "shell/setup.hpp"
#include "shell/window_rules.hpp"

namespace hv {
class ServersCache;
}

namespace hv::shell {

struct ShellConfig {
  std::shared_ptr<ServersCache> cache;  // the shared server cache, handed to commands and setup
  Dispatcher dispatcher;                // the command dispatcher: hv::invoke_handler
  SetupHooks hooks;                     // presence thread and server refresh
  std::filesystem::path instance_dir;   // folder of the single-instance lock; empty: the runtime folder
  Runtime::Sizes runtime_sizes{};
};

// The application's generated configuration.
struct AppConfig {
  WindowDefinition window;
  std::string csp;
  std::vector<std::string> shell_operations;  // what the page may call besides the commands
  std::vector<std::string> page_files;
};
AppConfig build_app_config();

// Returns 0 at once for a second start (after handing over to the running instance), and a
// non-zero code, with a message on standard error, when the shell fails to start. Otherwise the
// process ends from inside: when the window is closed (code 0), through the tray or the page, or
// through the self-updater.
int run_shell(ShellConfig config);

}  // namespace hv::shell
