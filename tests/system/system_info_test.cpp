/*
 * Checks what is reported about the machine: system name, memory, local disks and whether a disk
 * spins. The parsers take plain text and are fed fixed samples. The reader gets its file locations
 * through its constructor, so a temporary folder can stand in for /etc, /proc and /sys. Some tests
 * also run against the real machine, where they compare the answers with that machine's own files
 * or check only relations that hold on any host.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/posix/system_files.hpp"
#include "support/env.hpp"
#include "system/system_info.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;
using namespace platform::posix;

// Gives fixed answers, so system_info can be compared exactly. The disk list stays empty because
// the report does not include it.
class FixedReader : public platform::DiskInfo {
 public:
  FixedReader(platform::MemoryStatus m, std::optional<std::string> name) : m_(m), name_(std::move(name)) {}
  platform::MemoryStatus memory() const override { return m_; }
  std::optional<std::string> os_name() const override { return name_; }
  std::vector<platform::DiskEntry> disks() const override { return {}; }

 private:
  platform::MemoryStatus m_;
  std::optional<std::string> name_;
};

TEST(SystemInfoTest, AnswersNameMemoryAndVersionInKeyOrder) {
  // The values are shifted as 64-bit numbers, since 16 << 30 does not fit into an int; the result
  // is 17179869184. The report is compared as JSON text, which pins the order of the keys as well.
  auto info = system_info(FixedReader({16ull << 30, 5ull << 30}, "Debian GNU/Linux"));
  EXPECT_EQ(json::dump_compact(json::to_json(info)),
            R"({"osName":"Debian GNU/Linux","totalMemory":17179869184,"freeMemory":5368709120,"version":"2.2.0"})");
  // A missing name is replaced by a fixed text, while a memory size of zero is passed on as it is.
  auto unnamed = system_info(FixedReader({0, 0}, std::nullopt));
  EXPECT_EQ(unnamed.os_name, "Неизвестно");
  EXPECT_EQ(unnamed.total_memory, 0u);
  EXPECT_EQ(unnamed.version, "2.2.0");
}

TEST(SystemInfoTest, ThisMachineHasMemoryAndTheNameOfItsOsRelease) {
  auto info = system_info();
  EXPECT_GT(info.total_memory, 0u);
  EXPECT_LE(info.free_memory, info.total_memory);
  // The expected name is read from the same file, so the test holds on any distribution, including
  // one whose file has no NAME.
  EXPECT_EQ(info.os_name, parse_os_release_name(test::read_file("/etc/os-release")).value_or("Неизвестно"));

  test::TempDir dir;
  test::write_file(dir.path() / "os-release", "ID=x\nNAME=\"Halvane Test OS\"\n");
  // The constructor takes, in order, the os-release file, the meminfo file, the mountinfo file and
  // the sysfs root. Tests pass only the leading ones they need and leave the rest to the defaults.
  PosixDiskInfo reader((dir.path() / "os-release").string(), (dir.path() / "no-meminfo").string());
  EXPECT_EQ(system_info(reader).os_name, "Halvane Test OS");
  EXPECT_GT(reader.memory().total, 0u);  // without /proc/meminfo, from sysinfo(2)
  PosixDiskInfo no_release((dir.path() / "missing").string());
  EXPECT_EQ(system_info(no_release).os_name, "Неизвестно");
}

TEST(SystemFilesTest, OsReleaseName) {
  // Only a line whose key is exactly NAME counts; PRETTY_NAME must not match by its ending. Single
  // or double quotes are removed and backslash escapes undone, so \$x becomes $x. An empty value
  // counts as no name, which lets the caller fall back to its fixed text.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n", "Debian GNU/Linux"},
      {"NAME=Fedora\n", "Fedora"},
      {"NAME='Arch Linux'", "Arch Linux"},
      {"NAME=\"say \\\"hi\\\" \\\\ \\$x\"\n", "say \"hi\" \\ $x"},
      {"# NAME=commented\nID=alpine\n", std::nullopt},
      {"NAME=\n", std::nullopt},
      {"PRETTY_NAME=\"Only pretty\"\n", std::nullopt},
      {"", std::nullopt},
      {"NAME=\"With CR\"\r\n", "With CR"},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(parse_os_release_name(text), name) << text;
}

TEST(SystemFilesTest, Meminfo) {
  auto m = parse_meminfo("MemTotal:       16318480 kB\nMemFree:  100 kB\nMemAvailable:   12000000 kB\n");
  ASSERT_TRUE(m);
  // The kB figures are multiples of 1024 bytes: 16318480 kB is 16710123520 bytes.
  EXPECT_EQ(m->total, 16318480ull * 1024);
  // The available memory comes from MemAvailable, not from the much smaller MemFree in the sample.
  EXPECT_EQ(m->available, 12000000ull * 1024);
  // With one of the two figures missing there is no result at all, rather than a half-filled one.
  EXPECT_FALSE(parse_meminfo("MemTotal: 100 kB\n"));
  EXPECT_FALSE(parse_meminfo("garbage"));
}

TEST(SystemFilesTest, MountinfoKeepsLocalDisksOnly) {
  // Between the mount options and the lone "-" stand zero or more optional fields, such as
  // shared:1 or master:7. File system type and source therefore have to be found from the dash,
  // not by a fixed column. Later checks use indexes into this list, so a line inserted in the
  // middle shifts them.
  const char* text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "29 28 0:26 / /tmp rw - tmpfs tmpfs rw\n"
      "30 28 0:27 / /mnt/nas rw - nfs4 nas:/export rw\n"
      "31 28 0:28 / /mnt/share rw - cifs //srv/share rw\n"
      "32 28 8:17 / /media/USB\\040stick rw master:7 - vfat /dev/sdb1 rw\n"
      "33 28 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
      "34 28 11:0 / /media/disc ro - udf /dev/sr0 ro\n"
      "35 28 0:45 / /home rw - btrfs /dev/sdc rw\n"
      "36 28 0:46 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw,lowerdir=/a\n"
      "37 28 252:0 / /zram rw - ext4 /dev/zram0 rw\n"
      "38 28 0:50 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
      "39 28 0:51 / /run/user/0/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
      "40 28 0:52 / /mnt/ssh rw - fuse.sshfs u@h:/ rw\n"
      "41 28 0:53 / /dev/shm rw - tmpfs shm rw\n"
      "42 28 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
      // Local file systems whose source is no block device of their own.
      "43 28 0:60 / /tank/games rw - zfs tank/games rw,xattr\n"
      "44 28 0:61 / /data rw - bcachefs /dev/sdd:/dev/sde rw\n"
      "45 28 0:62 /@games /games rw - btrfs /dev/sdf[/@games] rw\n"
      "broken line\n";
  auto mounts = parse_mountinfo(text);
  // Twenty lines go in and the malformed last one is skipped without spoiling the others.
  ASSERT_EQ(mounts.size(), 19u);
  // The source is kept as written, while the device drops the bracketed subvolume, so that it
  // names the disk itself.
  EXPECT_EQ(mounts[18].source, "/dev/sdf[/@games]");
  EXPECT_EQ(mounts[18].device, "/dev/sdf");
  EXPECT_EQ(mounts[1].device, "/dev/sda1");
  EXPECT_EQ(mounts[16].device, "tank/games");
  // The kernel writes a space in a mount point as the octal escape \040, which must be decoded.
  EXPECT_EQ(mounts[5].mount_point, "/media/USB stick");
  EXPECT_EQ(mounts[5].major, 8u);
  EXPECT_EQ(mounts[5].minor, 17u);
  EXPECT_EQ(mounts[5].fstype, "vfat");
  EXPECT_EQ(mounts[5].source, "/dev/sdb1");
  // Devices as /sys/dev/block would tell them apart.
  const std::map<std::string, DeviceKind> kinds = {{"/dev/sda1", DeviceKind::Disk},  {"/dev/sdb1", DeviceKind::Disk},
                                                   {"/dev/sr0", DeviceKind::Optical}, {"/dev/sdc", DeviceKind::Disk},
                                                   {"/dev/zram0", DeviceKind::Ram},   {"/dev/loop0", DeviceKind::Disk},
                                                   {"/dev/sdf", DeviceKind::Disk}};
  // Passed in place of the real probe, so the outcome does not depend on this machine's devices.
  // Sources not in the table, such as tank/games or /dev/sdd:/dev/sde, are reported as no device.
  auto probe = [&](const MountEntry& m) {
    auto it = kinds.find(m.device);
    return it == kinds.end() ? DeviceKind::None : it->second;
  };
  std::vector<std::string> kept;
  for (const auto& m : mounts)
    if (is_local_disk(m, probe)) kept.push_back(m.mount_point);
  // Type and device both matter. /zram is ext4 but sits on a RAM device, so it is dropped.
  // /tank/games, /data and the overlay have no device in the table and stay because of their type.
  // The order is that of the mount list.
  EXPECT_EQ(kept, (std::vector<std::string>{"/", "/media/USB stick", "/home", "/var/lib/docker/overlay2/x/merged",
                                            "/snap/core/1", "/tank/games", "/data", "/games"}));

  // The reader over such a file: the file systems that are no disks by their type are the
  // other mounts whatever the devices of this machine.
  test::TempDir dir;
  test::write_file(dir.path() / "mountinfo", text);
  PosixDiskInfo reader("/nonexistent", "/nonexistent", (dir.path() / "mountinfo").string());
  auto others = reader.other_mounts();
  for (const char* m : {"/proc", "/tmp", "/mnt/nas", "/mnt/share", "/media/cdrom", "/sys/fs/cgroup", "/mnt/ssh",
                        "/dev/shm", "/run/user/0/gvfs"})
    EXPECT_NE(std::find(others.begin(), others.end(), m), others.end()) << m;
  for (const char* m : {"/var/lib/docker/overlay2/x/merged", "/tank/games", "/data"})
    EXPECT_EQ(std::find(others.begin(), others.end(), m), others.end()) << m;
}

// A sysfs tree as the kernel lays it out: /sys/dev/block/<major>:<minor> links to the device,
// a partition sits inside its disk and has a "partition" file, and the disk's queue tells
// whether it spins.
TEST(SystemFilesTest, RotationalFlagOfTheDiskBehindAMount) {
  test::TempDir dir;
  const fs::path sys = dir.path() / "sys";
  // Creates a device directory, marks it as a partition if asked, and links its number to it. The
  // link is relative: from dev/block two levels up is the sysfs root, so "8:1" leads to
  // devices/pci0/ata1/block/sda/sda1. The dev/block folder must exist before the link is made.
  auto device = [&](const std::string& devno, const std::string& where, bool partition) {
    fs::create_directories(sys / "devices" / where);
    if (partition) test::write_file(sys / "devices" / where / "partition", "1\n");
    fs::create_directories(sys / "dev" / "block");
    fs::create_symlink("../../devices/" + where, sys / "dev" / "block" / devno);
  };
  // The flag belongs to the disk, not the partition, so it can be found only once the disk's name
  // is known: sda for sda1, nvme0n1 for nvme0n1p2. Cutting off trailing digits would not do for
  // the second.
  auto flag = [&](const std::string& disk, const std::string& value) {
    test::write_file(sys / "block" / disk / "queue" / "rotational", value);
  };
  device("8:1", "pci0/ata1/block/sda/sda1", true);
  flag("sda", "1\n");
  device("259:2", "pci0/nvme/block/nvme0n1/nvme0n1p2", true);
  flag("nvme0n1", "0\n");
  // Without a partition file the directory is the disk itself, and its own name leads to the flag.
  device("254:16", "pci0/virtio2/block/vdb", false);
  flag("vdb", "1\n");
  device("8:241", "pci0/ata9/block/sdz/sdz1", true);  // its disk tells nothing
  device("8:17", "pci0/ata2/block/sdb/sdb1", true);
  // Neither 0 nor 1, so the answer must be "unknown" rather than a guess.
  flag("sdb", "maybe\n");
  test::write_file(dir.path() / "mountinfo",
                   "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                   "29 28 259:2 / /mnt/ssd rw - ext4 /dev/nvme0n1p2 rw\n"
                   "30 28 254:16 / /mnt/whole rw - xfs /dev/vdb rw\n"
                   "31 28 8:241 / /mnt/odd rw - ext4 /dev/sdz1 rw\n"
                   "32 28 8:17 / /mnt/garbled rw - ext4 /dev/sdb1 rw\n"
                   "33 28 0:26 / /dev/shm rw - tmpfs tmpfs rw\n"
                   "34 28 0:46 / /mnt/overlay rw - overlay overlay rw,lowerdir=/a\n"
                   "35 28 8:99 / /mnt/gone rw - ext4 /dev/sda9 rw\n"
                   "36 28 259:2 / /mnt/later rw - ext4 /dev/nvme0n1p2 rw\n"
                   "37 28 8:1 / /mnt/later rw - ext4 /dev/sda1 rw\n");
  PosixDiskInfo reader("/nonexistent", "/nonexistent", (dir.path() / "mountinfo").string(), sys.string());
  // The answer has three states: an empty optional means unknown and must not be mixed up with
  // false. For /mnt/later the first entry, 259:2, would give false; the later one, 8:1, leads to
  // sda and gives true.
  const std::pair<const char*, std::optional<bool>> cases[] = {
      {"/", true},                 // a partition of a spinning disk
      {"/mnt/ssd", false},         // a partition of a solid-state disk
      {"/mnt/whole", true},        // a whole disk without partitions
      {"/mnt/odd", std::nullopt},  // no flag for its disk
      {"/mnt/garbled", std::nullopt},
      {"/dev/shm", std::nullopt},  // no block device
      {"/mnt/overlay", std::nullopt},
      {"/mnt/gone", std::nullopt},  // a device sysfs does not list
      {"/mnt/later", true},         // the later mount at one place hides the earlier
      {"/not/mounted", std::nullopt},
  };
  for (const auto& [mount, expected] : cases) EXPECT_EQ(reader.rotational(mount), expected) << mount;
  // The sysfs tree is still there, but without a mount table no device number can be found for
  // "/".
  PosixDiskInfo without_mounts("/nonexistent", "/nonexistent", "/nonexistent", sys.string());
  EXPECT_EQ(without_mounts.rotational("/"), std::nullopt);
}

TEST(SystemFilesTest, ThisMachinesDisksAreLocalBlockDevicesWithSpace) {
  auto disks = platform::system_disk_info().disks();
  auto mounts = parse_mountinfo(test::read_file("/proc/self/mountinfo"));
  // Which disks exist depends on the host, so only general relations are checked. With no disks
  // listed, as may happen in a container, these loops have nothing to object to.
  for (const auto& d : disks) {
    EXPECT_GT(d.total, 0u) << d.mount_path;
    EXPECT_LE(d.free, d.total) << d.mount_path;
    auto m = std::find_if(mounts.begin(), mounts.end(), [&](const auto& m) { return m.mount_point == d.mount_path; });
    // Stops the test if the mount is not found, because the iterator is dereferenced next.
    ASSERT_NE(m, mounts.end()) << d.mount_path;
    EXPECT_NE(m->fstype, "tmpfs") << d.mount_path;
    EXPECT_NE(m->fstype, "proc") << d.mount_path;
  }
  for (const auto& m : mounts) {
    // Only these four types are looked at, as they have no disk behind them on any machine.
    if (m.fstype != "proc" && m.fstype != "sysfs" && m.fstype != "tmpfs" && m.fstype != "devpts") continue;
    EXPECT_TRUE(std::none_of(disks.begin(), disks.end(), [&](const auto& d) { return d.mount_path == m.mount_point; }))
        << m.mount_point;
  }
}

TEST(SystemFilesTest, RealProbeKnowsTheRootDevice) {
  auto mounts = parse_mountinfo(test::read_file("/proc/self/mountinfo"));
  for (const auto& m : mounts) {
    // A usable root mount names a /dev source and has its device number listed in sysfs. An
    // overlay root, as in many containers, does not qualify.
    if (m.mount_point != "/" || m.source.rfind("/dev/", 0) != 0 || !fs::exists("/sys/dev/block/" + std::to_string(m.major) + ":" + std::to_string(m.minor)))
      continue;
    EXPECT_EQ(probe_device(m), DeviceKind::Disk);
    // The same device as a btrfs subvolume names it, under an anonymous device number.
    auto subvolume = parse_mountinfo("99 28 0:250 /@games /games rw - btrfs " + m.source + "[/@games] rw\n");
    ASSERT_EQ(subvolume.size(), 1u);
    // The number 0:250 does not identify the disk, so the kind has to be found through the source,
    // whose subvolume suffix must come off first.
    EXPECT_EQ(probe_device(subvolume[0]), DeviceKind::Disk);
    return;
  }
  // Reached only when no root mount qualified, so the run is reported as skipped and not as
  // passed.
  GTEST_SKIP() << "the root file system is not on a block device here";
}

}  // namespace
}  // namespace hv
