// Thread names through SetThreadDescription, which debuggers and crash dumps show. It is
// looked up at run time: systems before Windows 10 1607 lack it, and there a name is skipped.
#include "platform/thread_name.hpp"

#include <windows.h>

#include <string>

#include "platform/windows/text.hpp"
#include "platform/windows/thread_name.hpp"

namespace hv::platform {
namespace windows {

bool set_thread_description(HANDLE thread, std::string_view name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set == nullptr) return false;
  return SUCCEEDED(set(thread, to_wide(name).c_str()));
}

}  // namespace windows

// Windows keeps the whole name; there is no 15-byte limit to cut to.
void set_current_thread_name(std::string_view name) { windows::set_thread_description(::GetCurrentThread(), name); }

}  // namespace hv::platform
