#pragma once
// The setup step: runs once on the main thread when the event loop is ready and the window
// `main` exists (hidden).
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "core/runtime.hpp"

namespace hv {
class AppHandle;
class ServersCache;
}  // namespace hv

namespace hv::shell {

class ShellApp;

// Work that other subsystems own, started first by setup.
struct SetupHooks {
  // start_discord_presence (the presence thread).
  std::function<void(AppHandle& app)> start_discord_presence;
  // Spawns servers_refresh_task on the runtime, handing it the cache.
  std::function<void(Runtime& runtime, std::shared_ptr<ServersCache> cache)> spawn_servers_refresh;
};

// Presence, refresh, tray menu, default icon, tray icon, fit and show. An error ends the program.
Result<void, std::string> setup(ShellApp& app, std::shared_ptr<ServersCache> cache, const SetupHooks& hooks);

// Sets the application icon embedded in the build as GTK's default window icon; false when the
// build has none or it does not load.
bool install_default_icon();

}  // namespace hv::shell
