#include "lib.hpp"

#include "core/app_data.hpp"
#include "core/logging/log.hpp"
#include "core/logging/setup.hpp"

namespace hv {

int run() {
  // Steps 1-5: filter, standard output, daily files, install.
  if (!log::init_logging()) {
    std::fputs("halvane: the log destination is already installed\n", stderr);
    return 1;
  }
  // Step 6.
  log::info("halvane_lib", "launcher: starting up", {log::f("version", LAUNCHER_VERSION)});
  return 0;
}

}  // namespace hv
