#pragma once
// The Windows file calls behind the downloader's and the updater's file seams and the settings
// writer, and the rules that tell a locked or busy file from a real failure. Errors are
// std::error_code values of std::system_category() holding the Win32 error code.
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace hv::platform::windows {

inline constexpr int kErrorAccessDenied = 5;      // ERROR_ACCESS_DENIED
inline constexpr int kErrorSharingViolation = 32;  // ERROR_SHARING_VIOLATION
inline constexpr int kErrorLockViolation = 33;     // ERROR_LOCK_VIOLATION
// Not in every SDK's headers.
inline constexpr int kErrorDirectoryNotSupported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
inline constexpr int kErrorDiskQuotaExceeded = 1295;     // ERROR_DISK_QUOTA_EXCEEDED

std::error_code last_error_code();

// MoveFileExW with MOVEFILE_REPLACE_EXISTING: `from` takes the place of `to`.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// DeleteFileW.
std::error_code delete_file(const std::filesystem::path& path);
// CopyFileExW, overwriting an existing `to`.
std::error_code copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Puts `bytes` at `path` through a temporary file: the parent folders are created, the
// temporary file is created with GENERIC_WRITE, shared for reading, writing and deletion,
// written, flushed (FlushFileBuffers), closed, then moved onto `path` once. On any failure
// after the folders the temporary file is deleted and the first error returned.
std::error_code write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
// The same through a new temporary file named `tmp`, or a free name after it when something is
// already there (platform/temp_names.hpp), without creating folders. What was there is left alone.
std::error_code write_through_temp(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                   std::string_view bytes);
// Copies `from` to a new temporary file named as above (CopyFileExW, failing where the name is
// taken), flushes it (FlushFileBuffers), then moves it onto `to` once. On any later failure the
// temporary file is deleted and the first error returned.
std::error_code copy_through_temp(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const std::filesystem::path& tmp);
// `path` with its extension replaced by "json.<process id>.tmp" (config.json.N.tmp).
std::filesystem::path atomic_temp_path(const std::filesystem::path& path);

// The downloader's move onto a destination another program holds: permission denied (5) or
// resource busy (ERROR_BUSY), or the sharing (32) or lock (33) violation. Worth a later try.
bool is_locked_destination(const std::error_code& ec);
// The executable swap's retry rule: permission denied or would block (WSAEWOULDBLOCK), or
// Windows error 5, 32 or 33. Not found and every other error are final.
bool is_retryable_swap_error(const std::error_code& ec);

// The downloader's disk errors that another attempt cannot mend: permission denied (5), not a
// directory (267), is a directory (336), read-only (19), storage full (112, 39), quota
// exceeded (1295), invalid file name (123, 161, 206). Every other error is worth a new attempt.
bool is_final_disk_error(const std::error_code& ec);

// An environment variable as a path; none when it is not set or is not valid Unicode.
std::optional<std::filesystem::path> environment_path(const wchar_t* name);

// The running executable (GetModuleFileNameW); the error when the system cannot give it.
std::optional<std::filesystem::path> current_executable(std::error_code& ec);

}  // namespace hv::platform::windows
