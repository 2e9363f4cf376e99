/*
 * Ends a windowless run: on_exit takes over when set, otherwise logs are flushed before std::exit.
 */
#include "core/app_handle.hpp"

#include <cstdlib>

#include "core/logging/setup.hpp"

namespace hv {

void HeadlessApp::exit_process(int code) {
  if (on_exit) {
    on_exit(code);
    return;
  }
  log::flush_logs();
  std::exit(code);
}

}  // namespace hv
