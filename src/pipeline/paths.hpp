#pragma once
// The small rules that the game-files pipeline and the launch share: the per-server game folder,
// which names may land on disk, how a service path is placed under a folder, the normal form in
// which relative paths are compared, the matcher of the configuration's path patterns, and the
// normal form of an MD5 text. Pure functions: no disk access, no state, no logging.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

}  // namespace hv
