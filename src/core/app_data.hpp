#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace hv {

inline constexpr std::string_view LAUNCHER_VERSION = "2.2.0";

// The per-user base folder the launcher's own folder "Halvane" lives in, without a relative
// fallback. On Windows: APPDATA when set and valid Unicode. Elsewhere: APPDATA when set (the
// development run and the tests set it); otherwise $XDG_DATA_HOME when it is an absolute path,
// otherwise $HOME/.local/share when HOME is an absolute path. Nothing when none is usable.
std::optional<std::filesystem::path> app_data_base();

// app_data_base()/Halvane, or ./.config/Halvane when there is no base. Computed on every call
// and never created here.
std::filesystem::path app_data_dir();

// The user's profile folder, where the desktop folder lies: USERPROFILE when set and valid
// Unicode; elsewhere than Windows, HOME (set, non-empty, valid UTF-8) when USERPROFILE is not.
std::optional<std::filesystem::path> user_profile_dir();

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace hv
