#pragma once
#include <filesystem>
#include <string_view>

namespace hv {

inline constexpr std::string_view LAUNCHER_VERSION = "2.2.0";

// %APPDATA%/Halvane, or ./.config/Halvane when APPDATA is unset or not valid UTF-8.
// Computed on every call and never created here.
std::filesystem::path app_data_dir();

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace hv
