#pragma once
// Readers of the Linux system files behind the system information reader, apart from the
// files themselves so that they can be checked on fixed texts.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk_info.hpp"

namespace hv::platform::posix {

// One line of /proc/self/mountinfo.
struct MountEntry {
  unsigned major = 0;
  unsigned minor = 0;
  std::string mount_point;  // unescaped
  std::string fstype;
  std::string source;
  std::string device;  // the source without a btrfs subvolume suffix: "/dev/sda2[/@home]" names /dev/sda2
};

std::vector<MountEntry> parse_mountinfo(std::string_view text);

// What backs a mount: a disk (fixed or removable), a RAM disk, an optical drive, or no
// block device at all.
enum class DeviceKind { None, Disk, Ram, Optical };
using DeviceProbe = std::function<DeviceKind(const MountEntry&)>;

// The device behind a mount, from /sys/dev/block (and the source's device node when the
// mount carries an anonymous device number, as btrfs does).
DeviceKind probe_device(const MountEntry& mount);

// A local disk: a file system on a fixed or removable block device, an overlay, or a local
// file system whose source is no device (zfs, bcachefs); network, RAM, optical and pseudo
// file systems are not.
bool is_local_disk(const MountEntry& mount, const DeviceProbe& probe);

// NAME of os-release(5); none when missing or empty.
std::optional<std::string> parse_os_release_name(std::string_view text);

// MemTotal and MemAvailable of /proc/meminfo, in bytes.
std::optional<MemoryStatus> parse_meminfo(std::string_view text);

// The "rotational" flag of the disk behind a mount, from <sysfs>/block/<disk>/queue/rotational,
// where <disk> is the whole disk of the mount's block device (a partition's parent); none when
// the mount has no block device or the flag cannot be read.
std::optional<bool> mount_rotational(const MountEntry& mount, const std::string& sysfs = "/sys");

// The reader over this machine's files (paths replaceable for tests).
class PosixDiskInfo : public DiskInfo {
 public:
  explicit PosixDiskInfo(std::string os_release = "/etc/os-release", std::string meminfo = "/proc/meminfo",
                         std::string mountinfo = "/proc/self/mountinfo", std::string sysfs = "/sys");
  MemoryStatus memory() const override;
  std::optional<std::string> os_name() const override;
  std::vector<DiskEntry> disks() const override;
  std::vector<std::string> other_mounts() const override;
  std::optional<bool> rotational(const std::string& mount_path) const override;

 private:
  std::string os_release_, meminfo_, mountinfo_, sysfs_;
};

}  // namespace hv::platform::posix
