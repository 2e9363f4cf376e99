#pragma once
#include <string>

namespace hv::updater {

// An HTTP status with its standard reason phrase ("404 Not Found"); the bare code when the
// phrase is not a standard one.
std::string status_text(long status);

}  // namespace hv::updater
