#pragma once
// What the build's operating system and processor change in the values the launcher writes and
// asks for: one description, fixed when the program is compiled, that every use reads.
#include <string_view>

namespace hv::platform {

struct TargetPlatform {
  std::string_view path_list_separator;   // between the entries of a class path or module path
  std::string_view java_runtime_key;      // names the Java runtime the service offers for this platform
  std::string_view update_os;             // the two segments of the update address
  std::string_view update_arch;
  std::string_view java_executable_name;  // looked up first in the runtime's bin folder
  // A character that folder names may hold here but not on Windows, and that Java would take
  // for the path-list separator inside a game folder's paths: such a game folder is refused.
  // Empty where nothing is refused.
  std::string_view refused_in_game_folder;
};

#if !(defined(__x86_64__) || defined(_M_X64))
#error "the launcher is built for x86-64 only"
#endif

#ifdef _WIN32
inline constexpr TargetPlatform TARGET{";", "windows-x86-64", "windows", "x64", "java.exe", ""};
#else
inline constexpr TargetPlatform TARGET{":", "linux-x86-64", "linux", "x64", "java", ":"};
#endif

}  // namespace hv::platform
