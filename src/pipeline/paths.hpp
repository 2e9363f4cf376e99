#pragma once
// The small rules that the game-files pipeline and the launch share: the per-server game folder,
// which names may land on disk, how a service path is placed under a folder, the normal form in
// which relative paths are compared, the matcher of the configuration's path patterns, and the
// normal form of an MD5 text. Pure functions: no disk access, no state, no logging.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/settings.hpp"
#include "core/result.hpp"
#include "servers/records.hpp"
#include "servers/sync_policies.hpp"

namespace hv {

// <game_path>/updates/<server_name>; fails with the user's message when the name cannot be a
// folder name. Nothing is created or checked on disk.
Result<std::filesystem::path, std::string> server_dir(const std::filesystem::path& game_path,
                                                      std::string_view server_name);

// The same for the settings' gamePath and the server's name.
Result<std::filesystem::path, std::string> server_dir(const LauncherConfig& settings, const Server& server);

// True when the text may be used as one file or folder name inside the game folder (the
// Windows rules: no control characters, separators, reserved characters or device names).
bool is_valid_file_name(std::string_view name);

// True when every "/"-separated piece of `service_path` is a valid file name: the paths that
// safe_join places.
bool is_safe_service_path(std::string_view service_path);

// The base folder with every "/"-separated piece of `service_path` appended; none as soon as a
// piece is not a valid file name (empty pieces, dots, backslashes included).
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view service_path);

// The path key: "\" turned into "/", then the full Unicode lower-case mapping. Bytes that are
// not UTF-8 are kept as they are.
std::string normalize_rel_path(std::string_view path);

// The path whose partial file ("<path>.part", where a download is written first) `path` names,
// or none when it does not end in ".part".
std::optional<std::string_view> partial_file_owner(std::string_view path);

// For each of the n listed paths path_of(0) .. path_of(n - 1), whether it names the partial file
// of another listed path that is safe (compared by key): fetching both would write one file into
// the other's partial file. Empty when no listed path ends in ".part".
template <class PathOf>
std::vector<bool> partial_files_of_listed(size_t n, const PathOf& path_of);

// True when `path` matches at least one pattern (equal, folder prefix ending in "/", or the
// star forms); byte comparisons, case-sensitive.
bool matches_pattern(std::string_view path, const std::vector<std::string>& patterns);

// True when `path` is one of the files of an optional mod that the user's saved choice (or, with
// no explicit choice in a category, the mods' defaults) leaves switched off. Without categories
// or without a saved entry for the server nothing is disabled.
bool is_disabled_optional_file(std::string_view path, std::string_view server_id,
                               const std::vector<OptionalModCategory>* categories, const LauncherConfig& settings);

// 32 hexadecimal digits in lower case, or none (absent input, wrong length, other characters).
std::optional<std::string> normalize_md5(std::optional<std::string_view> text);

template <class PathOf>
std::vector<bool> partial_files_of_listed(size_t n, const PathOf& path_of) {
  std::vector<bool> out;
  size_t i = 0;
  while (i < n && !partial_file_owner(path_of(i))) ++i;
  if (i == n) return out;
  std::unordered_set<std::string> keys;
  for (size_t j = 0; j < n; ++j)
    if (is_safe_service_path(path_of(j))) keys.insert(normalize_rel_path(path_of(j)));
  out.resize(n);
  for (; i < n; ++i)
    if (auto owner = partial_file_owner(path_of(i))) out[i] = keys.count(normalize_rel_path(*owner)) > 0;
  return out;
}

}  // namespace hv
