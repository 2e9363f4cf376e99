// Starting the installed or updated launcher on Windows: CreateProcessW with no arguments and
// no inherited handles, not waited for. The Windows definition of what src/updater/bootstrap.cpp
// defines for POSIX systems.
#include <windows.h>

#include "platform/windows/files.hpp"
#include "updater/bootstrap.hpp"

namespace hv::updater {

Result<void, std::error_code> start_executable(const std::filesystem::path& exe) {
  std::wstring program = exe.wstring();
  std::wstring cmd = L"\"" + program + L"\"";  // the program's own name is its only argument
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return fail(platform::windows::last_error_code());
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return {};
}

}  // namespace hv::updater
