// config.json's writer on Windows: CreateFileW with the sharing flags, FlushFileBuffers and one
// MoveFileExW(MOVEFILE_REPLACE_EXISTING). The Windows definitions of what
// src/config/atomic_write.cpp defines for POSIX systems.
#include "config/settings.hpp"
#include "platform/windows/files.hpp"

namespace hv {

std::filesystem::path atomic_temp_path(const std::filesystem::path& path) {
  return platform::windows::atomic_temp_path(path);
}

Result<void, std::error_code> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  if (auto ec = platform::windows::write_file_atomic(path, bytes)) return fail(ec);
  return {};
}

}  // namespace hv
