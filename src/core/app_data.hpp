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
// and never created here. Once a start folder is fixed, a relative result (the fallback, or a
// relative APPDATA) is taken from that folder, so every use names the same place whatever the
// current folder of the process or of the game.
std::filesystem::path app_data_dir();

// Fixes the current folder as the start folder; the programs call it first thing at start.
void fix_start_folder();
// The start folder itself; empty: none (relative folders stay relative).
void set_start_folder(std::filesystem::path folder);

// The user's profile folder, where the desktop folder lies: USERPROFILE when set and valid
// Unicode; elsewhere than Windows, HOME (set, non-empty, valid UTF-8) when USERPROFILE is not.
std::optional<std::filesystem::path> user_profile_dir();

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace hv
