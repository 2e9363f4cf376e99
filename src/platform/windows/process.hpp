#pragma once
// The Windows side of the process layer. A UniqueFd holds a kernel handle here: Windows
// guarantees that only the low 32 bits of a handle are significant, so the value fits the
// descriptor's int, and closing it is CloseHandle. The pipe ends of a child are read with
// read_pipe (ReadFile), not with the C runtime's read().
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace hv::platform::windows {

inline HANDLE native_handle(const UniqueFd& fd) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd.get()));
}
inline UniqueFd adopt_handle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return UniqueFd();
  return UniqueFd(static_cast<int>(reinterpret_cast<intptr_t>(h)));
}

// Reads what the pipe holds, at most `size` bytes; 0 at the end of the stream (the writer
// closed its end). The error is the system's text.
Result<size_t, std::string> read_pipe(const UniqueFd& pipe, char* data, size_t size);

// The command line CreateProcessW receives: the program, then each argument quoted so that
// the C runtime's argument parser (CommandLineToArgvW rules) gives it back unchanged.
std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args);

// The creation flags of a start: CREATE_NEW_CONSOLE (0x10) when the child shares the standard
// streams (the game shows its own console), CREATE_NO_WINDOW (0x8000000) when its output goes
// to pipes.
DWORD creation_flags(const ProcessSpec& spec);

}  // namespace hv::platform::windows
