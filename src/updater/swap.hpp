#pragma once
// Replacing the running executable with a verified download: the running build is kept at
// "<name>.old.exe", the download takes its place, and a later start deletes the old file.
// Here the running build is kept by a second name (a hard link, or a copy) and the download
// is renamed over the launcher's path in one step, so that path always holds a complete
// executable; Windows, which cannot replace a running executable, moves it aside first.
#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/error.hpp"

namespace hv {

inline constexpr int SWAP_ATTEMPTS = 3;
inline constexpr std::chrono::milliseconds SWAP_RETRY_DELAY{500};
inline constexpr int OLD_BINARY_CLEANUP_TRIES = 30;
inline constexpr std::chrono::seconds OLD_BINARY_CLEANUP_INTERVAL{2};

namespace updater {

// The file calls of the swap. The real one goes to the file system; a test substitutes one
// that fails the way a locked file does on the original platform, which root on Linux cannot
// make happen for real.
class SwapFiles {
 public:
  virtual ~SwapFiles() = default;
  // Whether the path's metadata can be read.
  virtual bool exists(const std::filesystem::path& p);
  virtual std::error_code remove(const std::filesystem::path& p);
  // Moves `from` onto `to`, replacing an existing `to`; afterwards only `to` names the file.
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Keeps the running build `current` at `old`, replacing an existing `old`. Here `current`
  // stays in place: `old` becomes a hard link to it, or a copy where the file system refuses
  // links. On Windows `current` is moved to `old`.
  virtual std::error_code set_aside(const std::filesystem::path& current, const std::filesystem::path& old);
  // A second name `to` for the file `from`.
  virtual std::error_code hard_link(const std::filesystem::path& from, const std::filesystem::path& to);
};

SwapFiles& real_swap_files();

// The path with the part after the last dot of the file name replaced by `ext` ("old.exe");
// a name without a dot gets a dot and `ext`.
std::filesystem::path with_extension_replaced(const std::filesystem::path& p, std::string_view ext);

// Locked or busy: permission denied, would block, and the busy class (EBUSY, ETXTBSY).
bool is_retryable(std::error_code ec);

}  // namespace updater

// Swaps `current` (the running executable) for `new_binary`, with retries and a rollback.
Result<void, LauncherError> swap_binary(const std::filesystem::path& current, const std::filesystem::path& new_binary,
                                        updater::SwapFiles& files = updater::real_swap_files(),
                                        std::chrono::milliseconds retry_delay = SWAP_RETRY_DELAY);

// Logs the final ERROR and returns the error the user sees.
LauncherError swap_failed(std::error_code ec);

// Deletes the ".old.exe" beside `exe`; true when it is gone.
bool cleanup_old_binary(const std::filesystem::path& exe, updater::SwapFiles& files = updater::real_swap_files());

// The start-up thread's body: up to 30 deletion tries, 2 s apart.
void old_binary_cleanup_loop(const std::filesystem::path& exe,
                             updater::SwapFiles& files = updater::real_swap_files(),
                             std::chrono::milliseconds interval = OLD_BINARY_CLEANUP_INTERVAL);

}  // namespace hv
