#pragma once
// last_applied.txt: the serial of the last update this installation applied. An offer whose
// serial is lower is skipped, so the service cannot walk an installation back to a build it
// has itself numbered as older (a stale mirror, a withdrawn release). The serial travels in the
// offer unsigned (the signature covers only the executable's digest), so this is no defence
// against a replayed older signed build: whoever can answer the check can send any serial.
#include <cstdint>

#include "core/error.hpp"

namespace hv {

// The stored serial; 0 when the file is missing, unreadable or holds no number. Never fails.
uint64_t read_last_applied_serial();

// Writes the serial in decimal, without a line end, through a temporary file forced to disk
// and renamed into place. Fails only with Io.
Result<void, LauncherError> save_applied_serial(uint64_t serial);

}  // namespace hv
