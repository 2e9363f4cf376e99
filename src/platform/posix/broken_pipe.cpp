#include "platform/broken_pipe.hpp"

#include <signal.h>

namespace hv::platform {
namespace {

void on_broken_pipe(int) {}

}  // namespace

void ignore_broken_pipe() {
  // A handler that does nothing rather than SIG_IGN: an ignored signal stays ignored across
  // exec, and the game and the other programs started from here expect the default.
  struct sigaction sa {};
  sa.sa_handler = on_broken_pipe;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace hv::platform
