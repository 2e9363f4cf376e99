#include "platform/windows/disk_info.hpp"

#include <windows.h>

#include <vector>

#include "platform/windows/handle.hpp"
#include "platform/windows/text.hpp"

namespace hv::platform {
namespace windows {
namespace {

struct Volume {
  std::wstring name;                 // \\?\Volume{GUID}\ with its final backslash
  UINT type = DRIVE_UNKNOWN;         // GetDriveTypeW of the volume
  std::vector<std::wstring> mounts;  // drive roots and mounted folders
};

std::vector<std::wstring> mount_paths(const std::wstring& volume) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  DWORD needed = 0;
  while (!::GetVolumePathNamesForVolumeNameW(volume.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                             &needed)) {
    if (::GetLastError() != ERROR_MORE_DATA || needed <= buffer.size()) return {};
    buffer.resize(needed);
  }
  // A list of null-terminated names ending in an empty one.
  std::vector<std::wstring> out;
  for (const wchar_t* p = buffer.data(); *p != L'\0'; p += wcslen(p) + 1) out.emplace_back(p);
  return out;
}

std::vector<Volume> volumes() {
  std::vector<Volume> out;
  wchar_t name[MAX_PATH + 1];
  HANDLE find = ::FindFirstVolumeW(name, MAX_PATH + 1);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    Volume v;
    v.name = name;
    v.mounts = mount_paths(v.name);
    v.type = ::GetDriveTypeW(name);  // the volume GUID path ends in a backslash, as required
    // Some systems (Wine) only know the type by a mount path of the volume.
    if ((v.type == DRIVE_UNKNOWN || v.type == DRIVE_NO_ROOT_DIR) && !v.mounts.empty())
      v.type = ::GetDriveTypeW(v.mounts.front().c_str());
    out.push_back(std::move(v));
  } while (::FindNextVolumeW(find, name, MAX_PATH + 1));
  ::FindVolumeClose(find);
  return out;
}

bool is_local_disk(UINT type) { return type == DRIVE_FIXED || type == DRIVE_REMOVABLE; }

}  // namespace

MemoryStatus WindowsDiskInfo::memory() const {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!::GlobalMemoryStatusEx(&status)) return {};
  return {status.ullTotalPhys, status.ullAvailPhys};
}

std::optional<std::string> WindowsDiskInfo::os_name() const { return std::string("Windows"); }

std::vector<DiskEntry> WindowsDiskInfo::disks() const {
  std::vector<DiskEntry> out;
  for (const auto& v : volumes()) {
    if (!is_local_disk(v.type)) continue;
    ULARGE_INTEGER available{}, total{}, free{};
    // An empty card reader and a locked volume have no space to report: left out.
    if (!::GetDiskFreeSpaceExW(v.name.c_str(), &available, &total, &free)) continue;
    for (const auto& m : v.mounts) out.push_back({to_utf8(m), total.QuadPart, free.QuadPart});
  }
  return out;
}

std::vector<std::string> WindowsDiskInfo::other_mounts() const {
  std::vector<std::string> out;
  for (const auto& v : volumes())
    if (!is_local_disk(v.type))
      for (const auto& m : v.mounts) out.push_back(to_utf8(m));
  return out;
}

std::optional<std::string> final_path_name(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  // No access asked for: the handle only names the file. Backup semantics open folders too.
  Handle file(::CreateFileW(to_wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return std::nullopt;
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return to_utf8(std::wstring_view(buffer.data(), n));
    buffer.resize(n + 1);
  }
}

}  // namespace windows

const DiskInfo& system_disk_info() {
  static const windows::WindowsDiskInfo reader;
  return reader;
}

}  // namespace hv::platform
