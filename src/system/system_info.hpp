#pragma once
// The computer's memory and the space on the disk that holds a folder, for the settings screen.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/json/record.hpp"
#include "core/result.hpp"
#include "platform/disk_info.hpp"
#include "system/path_keys.hpp"

namespace hv {

struct SystemInfo {
  std::string os_name;
  uint64_t total_memory = 0;
  uint64_t free_memory = 0;
  std::string version;
};

struct DiskSpace {
  uint64_t total = 0;
  uint64_t free = 0;
  uint64_t available = 0;  // always equal to free
};

// Never fails; osName is "Неизвестно" when the system gives no name.
SystemInfo system_info(const platform::DiskInfo& reader = platform::system_disk_info());

// The canonical absolute form of an existing file or folder, none when it cannot be resolved.
using Canonicalizer = std::function<std::optional<std::string>(const std::string&)>;
std::optional<std::string> canonical_path(const std::string& path);  // realpath(3)

// The folder measured for `path`: its nearest existing ancestor made canonical, with the
// missing names joined back on; `path` unchanged when no ancestor resolves.
std::string resolve_folder(const std::string& path, const Canonicalizer& canonical,
                           PathSyntax syntax = kNativePathSyntax);

// The index of the disk whose mount path holds `folder` (the most keys wins, the later one on
// a tie), none when no disk does or when one of `other_mounts` lies deeper than that disk.
std::optional<size_t> select_disk(const std::string& folder, const std::vector<platform::DiskEntry>& disks,
                                  PathSyntax syntax = kNativePathSyntax,
                                  const std::vector<std::string>& other_mounts = {});

// The space of the disk holding `path`, or "Не указана папка" / "Не удалось определить диск
// для папки {path}".
Result<DiskSpace, std::string> disk_for_folder(const std::string& path);
Result<DiskSpace, std::string> disk_for_folder(const std::string& path, const platform::DiskInfo& reader,
                                               const Canonicalizer& canonical,
                                               PathSyntax syntax = kNativePathSyntax);

// Whether the disk holding `path` (found as for its space) spins: none when the folder lies on no
// disk the reader lists (a RAM or network file system, say) or when the system cannot tell.
std::optional<bool> folder_disk_rotational(const std::string& path);
std::optional<bool> folder_disk_rotational(const std::string& path, const platform::DiskInfo& reader,
                                           const Canonicalizer& canonical, PathSyntax syntax = kNativePathSyntax);

namespace json {

template <>
struct RecordTraits<SystemInfo> {
  static constexpr std::string_view name = "SystemInfo";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("osName", &SystemInfo::os_name),
                                          field("totalMemory", &SystemInfo::total_memory),
                                          field("freeMemory", &SystemInfo::free_memory),
                                          field("version", &SystemInfo::version));
    return f;
  }
};

template <>
struct RecordTraits<DiskSpace> {
  static constexpr std::string_view name = "DiskSpace";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("total", &DiskSpace::total), field("free", &DiskSpace::free),
                                          field("available", &DiskSpace::available));
    return f;
  }
};

}  // namespace json
}  // namespace hv
