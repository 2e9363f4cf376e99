#pragma once
// The system information reader: physical memory, the operating system's name and the local
// disks with their mount paths and space. Production code uses system_disk_info(); a test
// may pass another reader.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv::platform {

struct MemoryStatus {
  uint64_t total = 0;      // bytes of physical memory
  uint64_t available = 0;  // bytes available now
};

struct DiskEntry {
  std::string mount_path;  // where the volume is mounted (a root or a folder)
  uint64_t total = 0;      // bytes
  uint64_t free = 0;       // free bytes of the whole volume, quotas aside
};

class DiskInfo {
 public:
  virtual ~DiskInfo() = default;
  // Both 0 when the system cannot tell.
  virtual MemoryStatus memory() const = 0;
  virtual std::optional<std::string> os_name() const = 0;
  // Local fixed and removable disks, one entry per mount path, in the system's order;
  // network, optical and RAM drives are left out.
  virtual std::vector<DiskEntry> disks() const = 0;
  // Where the other file systems (network, RAM, optical, pseudo) are mounted. In a single
  // folder tree they hide the disks mounted above them: a folder inside one is on no disk.
  virtual std::vector<std::string> other_mounts() const { return {}; }
  // Whether the disk mounted at `mount_path` (one of disks()) spins: true for a rotational
  // disk, false for a solid-state one, none when the system cannot tell.
  virtual std::optional<bool> rotational(const std::string& /*mount_path*/) const { return std::nullopt; }
};

// The reader of this machine.
const DiskInfo& system_disk_info();

}  // namespace hv::platform
