#pragma once
#include "core/error.hpp"

namespace hv {

// Moves a sign-in token that an older version left in config.json into the credential store,
// once, at start-up (before anything else can touch the session).
LResult<void> migrate_legacy_token();

}  // namespace hv
