// The temporary-file-and-rename rule on Windows: the temporary file is written (CreateFileW) or
// copied (CopyFileExW), flushed (FlushFileBuffers) and moved onto the real name once
// (MoveFileExW(MOVEFILE_REPLACE_EXISTING)). The Windows definitions of what
// src/platform/posix/replace_file.cpp defines for POSIX systems.
#include "platform/replace_file.hpp"

#include <windows.h>

#include <string>

#include "platform/windows/files.hpp"

namespace hv::platform {

std::filesystem::path temp_file_beside(const std::filesystem::path& path) {
  return path.parent_path() / (path.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp");
}

std::error_code write_file_via_temp(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                    std::string_view bytes) {
  return windows::write_through_temp(path, tmp, bytes);
}

std::error_code copy_file_via_temp(const std::filesystem::path& from, const std::filesystem::path& to,
                                   const std::filesystem::path& tmp) {
  return windows::copy_through_temp(from, to, tmp);
}

}  // namespace hv::platform
