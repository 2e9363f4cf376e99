#pragma once
// Text at the Win32 boundary: the program speaks UTF-8, the wide ("W") calls speak UTF-16.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace hv::platform::windows {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring to_wide(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);
// True when the text holds a surrogate half without its partner (not valid Unicode).
bool has_unpaired_surrogate(std::wstring_view wide);

// The system's description of a Win32 error code, with the code: "Access is denied. (os error 5)".
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(::GetLastError()); }

// An environment variable as the system holds it; none when it is not set.
std::optional<std::wstring> environment_variable(const wchar_t* name);

}  // namespace hv::platform::windows
