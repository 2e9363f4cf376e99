#pragma once
// last_applied.txt: the serial of the last update this installation applied. Offers with a
// lower serial are refused, so a replayed older signed build cannot be installed.
#include <cstdint>

#include "core/error.hpp"

namespace hv {

// The stored serial; 0 when the file is missing, unreadable or holds no number. Never fails.
uint64_t read_last_applied_serial();

// Writes the serial in decimal, without a line end. Fails only with Io.
Result<void, LauncherError> save_applied_serial(uint64_t serial);

}  // namespace hv
