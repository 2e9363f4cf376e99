#pragma once
// The Windows system information reader: GlobalMemoryStatusEx for memory, the volume
// enumeration for the disks, and GetFinalPathNameByHandleW for canonical folders.
#include <optional>
#include <string>

#include "platform/disk_info.hpp"

namespace hv::platform::windows {

class WindowsDiskInfo : public DiskInfo {
 public:
  MemoryStatus memory() const override;
  std::optional<std::string> os_name() const override;  // "Windows"
  // Fixed and removable volumes, one entry per mount path (a drive root or a mounted folder).
  std::vector<DiskEntry> disks() const override;
  // The mount paths of the other volumes (optical, RAM, network).
  std::vector<std::string> other_mounts() const override;
};

// The final path of an existing file or folder, links followed, as the system gives it
// (a verbatim path such as \\?\C:\Games); none when it cannot be opened.
std::optional<std::string> final_path_name(const std::string& path);

}  // namespace hv::platform::windows
