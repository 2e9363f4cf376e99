#pragma once
// The download plan: which files of a server's file list must be fetched, which paths the list
// names (for the removal of extra files), and how many entries were refused as unsafe.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "config/settings.hpp"
#include "core/json/fast_reader.hpp"
#include "core/json/record.hpp"
#include "pipeline/file_downloader.hpp"
#include "pipeline/hash_checks.hpp"
#include "servers/records.hpp"

namespace hv {

// One entry of a server's file list.
struct FileInfo {
  std::string path;
  uint64_t size = 0;
  std::optional<std::string> hash;
};

// The answer of GET /api/launcher/servers/{id}/files.
struct FilesListResponse {
  std::string base_url;
  std::vector<FileInfo> files;
};

// The rule set of one run: the older ignoring list, or the sync policies.
struct LegacyRules {
  std::vector<std::string> ignoring;
};
using CleanupRules = std::variant<LegacyRules, SyncPolicies>;

// What the plan and the removal step share; built once per run, never changed.
struct DownloadContext {
  std::filesystem::path download_dir;
  std::string server_id;
  LauncherConfig settings;
  CleanupRules rules;
  std::optional<ServerConfig> server_config;
};

struct DownloadPlan {
  std::vector<DownloadTask> tasks;
  std::vector<std::string> manifest_paths;
  uint64_t rejected = 0;
};

// Policies when the configuration has sync policies with a non-empty always, once or playerData
// list; otherwise Legacy with the configuration's ignoring list (empty without configuration).
CleanupRules choose_cleanup_rules(const std::optional<ServerConfig>& config);

std::shared_ptr<const DownloadContext> build_download_context(const std::filesystem::path& game_dir,
                                                              const Server& server, LauncherConfig settings);

// Never fails: unsafe and duplicate entries are logged and left out. The MD5 checks read their
// files as `hashing` says; none: as the game folder's disk suits (hash_reading_for_folder).
DownloadPlan build_download_plan(const DownloadContext& context, std::vector<FileInfo> files,
                                 const std::string& base_url, std::optional<HashReading> hashing = std::nullopt);

// The once rule: fetch a file that is missing, or an empty leftover of a non-empty file.
bool needs_once_copy(const std::filesystem::path& local, uint64_t listed_size, std::string_view entry_path);

}  // namespace hv

namespace hv::json {
template <>
struct RecordTraits<FileInfo> {
  static constexpr std::string_view name = "FileInfo";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("path", &FileInfo::path), field("size", &FileInfo::size),
                                          field("hash", &FileInfo::hash).or_empty());
    return f;
  }
};
template <>
struct RecordTraits<FilesListResponse> {
  static constexpr std::string_view name = "FilesListResponse";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("base_url", &FilesListResponse::base_url),
                                          field("files", &FilesListResponse::files));
    return f;
  }
};
// Lists run to 100 000 entries: they are read in one pass straight into the records, without a
// document tree (files_list_reader.cpp).
template <>
struct FastReader<FilesListResponse> {
  static constexpr bool enabled = true;
  static std::optional<FilesListResponse> read(std::string_view text);
};
}  // namespace hv::json
