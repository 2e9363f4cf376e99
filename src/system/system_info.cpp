/*
 * Reports system facts and finds the listed disk that holds a folder, even one that does not exist
 * yet. resolve_folder makes the path canonical, select_disk compares its keys with those of the
 * mount paths, and the chosen entry leads to the space or the rotational answer. Both queries go
 * through disk_holding, so they choose a disk by the same rules. The short overloads fill in the
 * system's reader and realpath.
 */
#include "system/system_info.hpp"

#include <climits>
#include <cstdlib>

#include <fmt/format.h>

#include "core/app_data.hpp"

namespace hv {

SystemInfo system_info(const platform::DiskInfo& reader) {
  SystemInfo info;
  info.os_name = reader.os_name().value_or("Неизвестно");
  auto mem = reader.memory();
  info.total_memory = mem.total;
  info.free_memory = mem.available;
  info.version = std::string(LAUNCHER_VERSION);
  return info;
}

std::optional<std::string> canonical_path(const std::string& path) {
  // c_str() would end at the NUL, and realpath would resolve the shorter path instead.
  if (path.find('\0') != std::string::npos) return std::nullopt;  // no such name can exist
  // Given a null buffer, realpath allocates the result itself, so it has to be released with free.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string resolve_folder(const std::string& path, const Canonicalizer& canonical, PathSyntax syntax) {
  std::string current = path;
  std::vector<std::string> taken_off;  // innermost first
  for (;;) {
    if (auto c = canonical(current)) {
      std::string folder = *c;
      // Names came off from the end, so they go back in reverse: if only /data exists, /data/a/b
      // loses "b", then "a", and regains "a" first.
      for (auto it = taken_off.rbegin(); it != taken_off.rend(); ++it) folder = join_path_text(folder, *it, syntax);
      return folder;
    }
    auto split = split_last_name(current, syntax);
    if (!split) return path;  // a root, a bare prefix, a trailing "..", or nothing left
    taken_off.push_back(std::move(split->name));
    // Each round removes one name, so the loop ends. A single relative name leaves an empty
    // parent, which realpath cannot resolve, and `path` is returned.
    current = std::move(split->parent);
  }
}

namespace {
// The number of keys of `mount` when it holds the folder, else none.
std::optional<size_t> holding_depth(const std::vector<std::string>& folder_keys, std::string_view mount,
                                    PathSyntax syntax) {
  auto keys = path_component_keys(mount, syntax);
  // A mount without keys would match every folder, and the size test keeps std::equal from reading
  // past the end of `folder_keys`.
  if (keys.empty() || keys.size() > folder_keys.size()) return std::nullopt;
  // Whole keys are compared, so a mount at /data does not hold /database.
  if (!std::equal(keys.begin(), keys.end(), folder_keys.begin())) return std::nullopt;
  return keys.size();
}
}  // namespace

std::optional<size_t> select_disk(const std::string& folder, const std::vector<platform::DiskEntry>& disks,
                                  PathSyntax syntax, const std::vector<std::string>& other_mounts) {
  const auto folder_keys = path_component_keys(folder, syntax);
  std::optional<size_t> best;
  size_t best_len = 0;
  for (size_t i = 0; i < disks.size(); ++i) {
    auto depth = holding_depth(folder_keys, disks[i].mount_path, syntax);
    // For /home/user, a mount at / has one key and one at /home has two, so /home wins in either
    // order.
    if (depth && (!best || *depth >= best_len)) {
      best = i;
      best_len = *depth;
    }
  }
  if (!best) return std::nullopt;
  for (const auto& other : other_mounts) {
    auto depth = holding_depth(folder_keys, other, syntax);
    // With the chosen disk at / (one key), another mount at /run (two keys) leaves /run/x without
    // a disk; equal depth keeps the disk.
    if (depth && *depth > best_len) return std::nullopt;  // the folder lies on that file system
  }
  return best;
}

namespace {
// The disk that holds the folder at `path`, none when no listed disk does.
std::optional<platform::DiskEntry> disk_holding(const std::string& path, const platform::DiskInfo& reader,
                                                const Canonicalizer& canonical, PathSyntax syntax) {
  const auto folder = resolve_folder(path, canonical, syntax);
  auto disks = reader.disks();
  auto index = select_disk(folder, disks, syntax, reader.other_mounts());
  if (!index) return std::nullopt;
  return std::move(disks[*index]);
}
}  // namespace

Result<DiskSpace, std::string> disk_for_folder(const std::string& path, const platform::DiskInfo& reader,
                                               const Canonicalizer& canonical, PathSyntax syntax) {
  if (is_blank(path)) return fail(std::string("Не указана папка"));
  auto d = disk_holding(path, reader, canonical, syntax);
  if (!d) return fail(fmt::format("Не удалось определить диск для папки {}", path));
  return DiskSpace{d->total, d->free, d->free};
}

Result<DiskSpace, std::string> disk_for_folder(const std::string& path) {
  return disk_for_folder(path, platform::system_disk_info(), &canonical_path, kNativePathSyntax);
}

std::optional<bool> folder_disk_rotational(const std::string& path, const platform::DiskInfo& reader,
                                           const Canonicalizer& canonical, PathSyntax syntax) {
  if (is_blank(path)) return std::nullopt;
  auto d = disk_holding(path, reader, canonical, syntax);
  if (!d) return std::nullopt;
  // The reader is asked about the mount path, not the folder, and its empty answer is passed on
  // unchanged.
  return reader.rotational(d->mount_path);
}

std::optional<bool> folder_disk_rotational(const std::string& path) {
  return folder_disk_rotational(path, platform::system_disk_info(), &canonical_path, kNativePathSyntax);
}

}  // namespace hv
