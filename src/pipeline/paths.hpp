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

#include "core/json/record.hpp"
#include "core/result.hpp"

namespace hv {

// <game_path>/updates/<server_name>; fails with the user's message when the name cannot be a
// folder name. Nothing is created or checked on disk.
Result<std::filesystem::path, std::string> server_dir(const std::filesystem::path& game_path,
                                                      std::string_view server_name);

// True when the text may be used as one file or folder name inside the game folder (the
// Windows rules: no control characters, separators, reserved characters or device names).
bool is_valid_file_name(std::string_view name);

// The base folder with every "/"-separated piece of `service_path` appended; none as soon as a
// piece is not a valid file name (empty pieces, dots, backslashes included).
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view service_path);

// The path key: "\" turned into "/", then the full Unicode lower-case mapping. Bytes that are
// not UTF-8 are kept as they are.
std::string normalize_rel_path(std::string_view path);

// True when `path` matches at least one pattern (equal, folder prefix ending in "/", or the
// star forms); byte comparisons, case-sensitive.
bool matches_pattern(std::string_view path, const std::vector<std::string>& patterns);

// 32 hexadecimal digits in lower case, or none (absent input, wrong length, other characters).
std::optional<std::string> normalize_md5(std::optional<std::string_view> text);

// The server configuration's sync policies ("syncPolicies").
struct SyncPolicies {
  std::vector<std::string> always;
  std::vector<std::string> once;
  std::vector<std::string> player_data;
  std::vector<std::string> hash_verify;
  std::vector<std::string> cleanup;
  std::vector<std::string> cleanup_except;
};

}  // namespace hv

namespace hv::json {
template <>
struct RecordTraits<SyncPolicies> {
  static constexpr std::string_view name = "SyncPolicies";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("always", &SyncPolicies::always).or_empty(),
                                          field("once", &SyncPolicies::once).or_empty(),
                                          field("playerData", &SyncPolicies::player_data).or_empty(),
                                          field("hashVerify", &SyncPolicies::hash_verify).or_empty(),
                                          field("cleanup", &SyncPolicies::cleanup).or_empty(),
                                          field("cleanupExcept", &SyncPolicies::cleanup_except).or_empty());
    return f;
  }
};
}  // namespace hv::json
