#pragma once
// Start-up steps that the program and the command tool share.
#include <memory>

#include "core/runtime.hpp"

namespace hv {

class ServersCache;
class Interval;

// Moves a sign-in token left in config.json into the credential store (a failure is logged
// and start-up goes on), then creates the empty shared server cache.
std::shared_ptr<ServersCache> prepare_session_and_cache();

// The background work of the setup step: the presence thread and the server list refresh.
std::shared_ptr<Interval> start_background_work(Runtime& runtime, std::shared_ptr<ServersCache> cache);

}  // namespace hv
