#pragma once
// Start-up installation: the launcher always runs from %APPDATA%/Halvane/bin/"Halvane
// Launcher.exe". A copy started elsewhere installs itself there and hands over.
#include <filesystem>
#include <system_error>

#include "core/error.hpp"

namespace hv {

// Runs first after logging is set up. Never fails; may end the process (code 0) once the
// installed copy has started. Setting HALVANE_NO_INSTALL=1 skips it (tests and development
// runs of a build tree, which must not install or start copies of themselves).
void pre_run();

// Removes the desktop shortcut an older installation left; never fails.
void remove_stale_desktop_shortcut();
Result<void, LauncherError> ensure_canonical_location();
// The running build is at the installation when `same_path` holds for the two paths as given,
// or for both with their links resolved.
LResult<bool> is_at_canonical_location();
LResult<std::filesystem::path> canonical_bin_dir();
LResult<std::filesystem::path> canonical_exe_path();
// Case-insensitive (full Unicode lower case) comparison with "\" and "/" alike; nothing else
// is normalised.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
LauncherError canonical_launch_error(std::error_code ec);

namespace updater {

// Starts `exe` as a new process without arguments, not waited for; the launcher's own open
// files (locks, logs) are not inherited.
Result<void, std::error_code> start_executable(const std::filesystem::path& exe);

}  // namespace updater
}  // namespace hv
