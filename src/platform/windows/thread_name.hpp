#pragma once
// Thread names on Windows (SetThreadDescription, looked up at run time).
#include <windows.h>

#include <string_view>

namespace hv::platform::windows {

// Names `thread`; false when the system has no thread names or refuses.
bool set_thread_description(HANDLE thread, std::string_view name);

}  // namespace hv::platform::windows
