#pragma once
// Start-up steps that the program and the command tool share.
#include <memory>


namespace hv {

class ServersCache;

// Moves a sign-in token left in config.json into the credential store (a failure is logged
// and start-up goes on), then creates the empty shared server cache.
std::shared_ptr<ServersCache> prepare_session_and_cache();

}  // namespace hv
