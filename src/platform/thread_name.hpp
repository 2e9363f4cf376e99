#pragma once
// Names the calling thread, so that process lists and debuggers show what it is for.
#include <string_view>

namespace hv::platform {

// Linux keeps at most 15 bytes of the name; longer names are cut.
void set_current_thread_name(std::string_view name);

}  // namespace hv::platform
