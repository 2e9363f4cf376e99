/*
 * Answers DiskInfo's questions on Linux from text files whose paths the reader is given, with
 * sysfs links and statvfs for the rest. Each query reads its file afresh and hands the text to a
 * parser that does no I/O, so the reader object holds paths and no cached results. Mount lines
 * become MountEntry records, which is_local_disk splits between disks() and other_mounts(),
 * probing the device only when the file system type does not settle the matter. rotational()
 * starts from a mount path instead and follows its device number to the whole disk.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/posix/system_files.hpp"

namespace hv::platform {
namespace posix {
namespace {

// Streams to the end rather than asking for a size first, since files under /proc report a size of
// 0. An empty file gives an empty string, not none.
std::optional<std::string> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fields are views into `line`, so its text must outlive them. A run of blanks counts as one
// separator and yields no empty field.
std::vector<std::string_view> split_ws(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescape_octal(std::string_view s) {
  auto octal = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "\040" becomes 0*64 + 4*8 + 0 = 32, a space. A backslash without three octal digits after it
    // is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Matched by exact type name before any device is probed. iso9660 has to be here: an image mounted
// through a loop device would otherwise probe as a disk.
const std::set<std::string, std::less<>> kExcludedTypes = {
    // network
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p", "lustre", "fuse.sshfs",
    "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "davfs", "fuse.davfs2", "fuse.gvfsd-fuse",
    // RAM
    "tmpfs", "ramfs", "devtmpfs",
    // optical discs and their images (UDF is decided by the device)
    "iso9660"};

// Local file systems whose mount source names no block device: a ZFS dataset ("pool/home"),
// a bcachefs member list ("/dev/sda:/dev/sdb").
const std::set<std::string, std::less<>> kLocalWithoutDevice = {"zfs", "bcachefs"};

// A btrfs subvolume's source may carry the subvolume after the device: "/dev/sda2[/@home]".
std::string_view device_of_source(std::string_view source) {
  if (source.empty() || source.back() != ']') return source;
  auto open = source.rfind("[/");
  return open == std::string_view::npos ? source : source.substr(0, open);
}

DeviceKind kind_of_block(unsigned major, unsigned minor) {
  std::array<char, 64> link{};
  std::string sys = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
  ssize_t n = ::readlink(sys.c_str(), link.data(), link.size() - 1);
  // Sysfs has no link for this number; probe_device takes None as the cue to try the source path.
  if (n < 0) return DeviceKind::None;
  std::string_view target(link.data(), static_cast<size_t>(n));
  std::string_view name = target.substr(target.rfind('/') + 1);
  if (name.rfind("zram", 0) == 0 || name.rfind("ram", 0) == 0) return DeviceKind::Ram;
  if (name.rfind("sr", 0) == 0) return DeviceKind::Optical;
  return DeviceKind::Disk;
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    auto f = split_ws(line);
    // id parent major:minor root mount-point options [optional...] - fstype source super-options
    auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    // The optional fields vary in number, so the type and source are found from the dash, not by a
    // fixed index. Six fields must come before it, and the 3 counts the dash itself plus those
    // two.
    if (f.size() < 6 || dash == f.end() || dash - f.begin() < 6 || f.end() - dash < 3) continue;
    MountEntry m;
    auto devno = f[2];
    auto colon = devno.find(':');
    if (colon == std::string_view::npos) continue;
    // "8:17" gives major 8 and minor 17.
    std::from_chars(devno.data(), devno.data() + colon, m.major);
    std::from_chars(devno.data() + colon + 1, devno.data() + devno.size(), m.minor);
    m.mount_point = unescape_octal(f[4]);
    m.fstype = std::string(dash[1]);
    m.source = unescape_octal(dash[2]);
    m.device = std::string(device_of_source(m.source));
    out.push_back(std::move(m));
  }
  return out;
}

DeviceKind probe_device(const MountEntry& mount) {
  if (mount.major != 0) {
    auto k = kind_of_block(mount.major, mount.minor);
    if (k != DeviceKind::None) return k;
  }
  // An anonymous device number (btrfs, fuseblk): look at the device the source names.
  struct stat st {};
  // stat follows links, so a /dev/mapper name that links to the real node still yields its device
  // number.
  if (mount.device.rfind("/dev/", 0) == 0 && ::stat(mount.device.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    auto k = kind_of_block(major(st.st_rdev), minor(st.st_rdev));
    // The source is known to be a block device by now, so a missing sysfs entry still counts as a
    // disk.
    return k == DeviceKind::None ? DeviceKind::Disk : k;
  }
  return DeviceKind::None;
}

// The rotational flag belongs to the whole disk's queue, so a partition is first traced to its
// parent through the sysfs link. Whatever cannot be resolved on the way gives none, never a guess.
std::optional<bool> mount_rotational(const MountEntry& mount, const std::string& sysfs) {
  unsigned maj = mount.major, min = mount.minor;
  std::string node = sysfs + "/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
  struct stat st {};
  if (maj == 0 || ::lstat(node.c_str(), &st) != 0) {
    // An anonymous device number (btrfs, fuseblk): the device the source names.
    if (mount.device.rfind("/dev/", 0) != 0 || ::stat(mount.device.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
      return std::nullopt;
    maj = major(st.st_rdev);
    min = minor(st.st_rdev);
    node = sysfs + "/dev/block/" + std::to_string(maj) + ":" + std::to_string(min);
  }
  std::array<char, 512> link{};
  ssize_t n = ::readlink(node.c_str(), link.data(), link.size() - 1);
  if (n <= 0) return std::nullopt;
  // The link ends in .../block/sda/sda1 for a partition and in .../block/sda for a whole disk.
  std::string_view target(link.data(), static_cast<size_t>(n));
  size_t slash = target.rfind('/');
  std::string_view disk = target.substr(slash + 1);  // the whole link when it holds no "/"
  // Sysfs puts a "partition" file only in a partition's folder. For .../block/sda/sda1 the last
  // name is cut off and the one before it, sda, is used.
  if (::stat((node + "/partition").c_str(), &st) == 0) {
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view parent = target.substr(0, slash);
    disk = parent.substr(parent.rfind('/') + 1);
  }
  // These names would lead the path below out of its own entry under block.
  if (disk.empty() || disk == "." || disk == "..") return std::nullopt;
  auto flag = slurp(sysfs + "/block/" + std::string(disk) + "/queue/rotational");
  if (!flag) return std::nullopt;
  std::string_view v = *flag;
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
  if (v == "1") return true;
  if (v == "0") return false;
  return std::nullopt;
}

// The order matters: excluded types go first, then those accepted without a probe because their
// source names no device and would give None. Pseudo file systems such as proc need no listing, as
// the probe finds no disk behind them.
bool is_local_disk(const MountEntry& mount, const DeviceProbe& probe) {
  if (kExcludedTypes.count(mount.fstype) > 0) return false;
  if (mount.fstype == "overlay" || kLocalWithoutDevice.count(mount.fstype) > 0) return true;
  return probe(mount) == DeviceKind::Disk;
}

std::optional<std::string> parse_os_release_name(std::string_view text) {
  std::optional<std::string> name;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Tested at the start of the line, so PRETTY_NAME= does not match.
    if (line.rfind("NAME=", 0) != 0) continue;
    std::string_view v = line.substr(5);
    std::string value;
    // The length check keeps a lone quote from serving as both the opening and the closing one.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      char q = v.front();
      v = v.substr(1, v.size() - 2);
      for (size_t i = 0; i < v.size(); ++i) {
        if (q == '"' && v[i] == '\\' && i + 1 < v.size()) ++i;  // \" \\ \$ \`
        value += v[i];
      }
    } else {
      value = std::string(v);
    }
    name = value;  // the last assignment wins, as in a shell
  }
  if (name && name->empty()) return std::nullopt;
  return name;
}

// Gives a result only when both figures are found, so that memory() never mixes them with those of
// sysinfo.
std::optional<MemoryStatus> parse_meminfo(std::string_view text) {
  std::optional<uint64_t> total, available;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    auto f = split_ws(line);
    if (f.size() < 2) continue;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), v);
    // The whole field must be a number; "12x" is skipped rather than read as 12.
    if (ec != std::errc() || p != f[1].data() + f[1].size()) continue;
    // "MemTotal: 2048 kB" gives 2048 * 1024 = 2097152 bytes.
    uint64_t scale = f.size() >= 3 && f[2] == "kB" ? 1024 : 1;
    if (f[0] == "MemTotal:") total = v * scale;
    if (f[0] == "MemAvailable:") available = v * scale;
  }
  if (!total || !available) return std::nullopt;
  return MemoryStatus{*total, *available};
}

PosixDiskInfo::PosixDiskInfo(std::string os_release, std::string meminfo, std::string mountinfo, std::string sysfs)
    : os_release_(std::move(os_release)),
      meminfo_(std::move(meminfo)),
      mountinfo_(std::move(mountinfo)),
      sysfs_(std::move(sysfs)) {}

// The meminfo figures are preferred because freeram leaves out cache the kernel could reclaim,
// while MemAvailable estimates it in.
MemoryStatus PosixDiskInfo::memory() const {
  if (auto text = slurp(meminfo_))
    if (auto m = parse_meminfo(*text)) return *m;
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return {};
  // The counts are in units of mem_unit bytes, and are widened first so the product is formed in
  // 64 bits.
  return {static_cast<uint64_t>(si.totalram) * si.mem_unit, static_cast<uint64_t>(si.freeram) * si.mem_unit};
}

std::optional<std::string> PosixDiskInfo::os_name() const {
  auto text = slurp(os_release_);
  if (!text) return std::nullopt;
  return parse_os_release_name(*text);
}

std::vector<DiskEntry> PosixDiskInfo::disks() const {
  std::vector<DiskEntry> out;
  auto text = slurp(mountinfo_);
  if (!text) return out;
  for (const auto& m : parse_mountinfo(*text)) {
    if (!is_local_disk(m, &probe_device)) continue;
    struct statvfs vfs {};
    // A mount that cannot be queried is dropped without failing the list; it does not appear in
    // other_mounts() either, since that goes by is_local_disk alone.
    if (::statvfs(m.mount_point.c_str(), &vfs) != 0) continue;
    // Block counts are in f_frsize units, not f_bsize. f_bfree includes the blocks reserved for
    // root, which f_bavail would leave out.
    out.push_back({m.mount_point, static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize,
                   static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize});
  }
  return out;
}

std::vector<std::string> PosixDiskInfo::other_mounts() const {
  std::vector<std::string> out;
  auto text = slurp(mountinfo_);
  if (!text) return out;
  for (const auto& m : parse_mountinfo(*text))
    if (!is_local_disk(m, &probe_device)) out.push_back(m.mount_point);
  return out;
}

// The path is compared as text with the unescaped mount point, so a trailing slash or a folder
// inside the mount finds nothing.
std::optional<bool> PosixDiskInfo::rotational(const std::string& mount_path) const {
  auto text = slurp(mountinfo_);
  if (!text) return std::nullopt;
  std::optional<MountEntry> last;  // a later mount at the same place hides the earlier ones
  for (auto& m : parse_mountinfo(*text))
    if (m.mount_point == mount_path) last = std::move(m);
  if (!last) return std::nullopt;
  return mount_rotational(*last, sysfs_);
}

}  // namespace posix

// Built on the first call, once even when several threads arrive together, and kept until the
// program exits.
const DiskInfo& system_disk_info() {
  static const posix::PosixDiskInfo reader;
  return reader;
}

}  // namespace hv::platform
