#include "lib.hpp"

#include "core/app_data.hpp"
#include "core/logging/log.hpp"
#include "core/logging/setup.hpp"
#include "startup.hpp"
#include "updater/bootstrap.hpp"

namespace hv {

int run() {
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
  return 0;
}

}  // namespace hv
