// The downloader's file seam on Windows: the partial file's descriptor is the C runtime's, and
// its bytes go through WriteFile on the descriptor's handle, so failures carry Win32 error
// codes (a full disk is 112); the finished file is moved into place with MoveFileExW
// (MOVEFILE_REPLACE_EXISTING). The Windows definitions of what src/pipeline/part_file.cpp
// defines for POSIX systems.
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "pipeline/file_downloader.hpp"
#include "platform/windows/files.hpp"

namespace hv {

std::error_code DownloadFileLayer::write(int fd, const char* data, size_t size) {
  auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return {EBADF, std::generic_category()};
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, data, chunk, &written, nullptr)) return platform::windows::last_error_code();
    data += written;
    size -= written;
  }
  return {};
}

std::error_code DownloadFileLayer::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return platform::windows::replace_file(from, to);
}

}  // namespace hv
