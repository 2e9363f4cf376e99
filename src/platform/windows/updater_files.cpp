// The file calls of the executable swap on Windows: the swap's seam (exists, remove, rename,
// set_aside, hard_link) goes to GetFileAttributesExW, DeleteFileW, MoveFileExW
// (MOVEFILE_REPLACE_EXISTING) and CreateHardLinkW (a running executable cannot be replaced,
// only moved, so set_aside moves it and the swap keeps the move-aside order), and
// its retry rule counts Windows errors 5, 32 and 33 (and would block) as a locked file.
// These are the Windows definitions of what src/updater/swap.cpp defines for POSIX systems
// (SwapFiles' members, real_swap_files, is_retryable).
#include <windows.h>

#include "platform/windows/files.hpp"
#include "updater/swap.hpp"

namespace hv::updater {

bool SwapFiles::exists(const std::filesystem::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return ::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data) != 0;
}

std::error_code SwapFiles::remove(const std::filesystem::path& p) { return platform::windows::delete_file(p); }

std::error_code SwapFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return platform::windows::replace_file(from, to);
}

std::error_code SwapFiles::set_aside(const std::filesystem::path& current, const std::filesystem::path& old) {
  return platform::windows::replace_file(current, old);
}

std::error_code SwapFiles::hard_link(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return {};
  return platform::windows::last_error_code();
}

SwapFiles& real_swap_files() {
  static SwapFiles files;
  return files;
}

bool is_retryable(std::error_code ec) { return platform::windows::is_retryable_swap_error(ec); }

}  // namespace hv::updater
