#pragma once
// Whether an executable file is running: an installed build that a process runs must not be
// replaced under it (its own path would read "(deleted)" and its next update would fail).
// Windows refuses to overwrite a running executable by itself; here the processes are asked.
#include <filesystem>

namespace hv::platform {

// True when a process this user may look at runs the file at `exe` (the same file, by whatever
// name it was started). False when `exe` is missing.
bool is_running_executable(const std::filesystem::path& exe);

}  // namespace hv::platform
