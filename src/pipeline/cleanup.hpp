#pragma once
// Removal of extra files: deletes the files of a game folder that the file list does not account
// for, by the run's rule set and the user's optional-mod choices. Only files are deleted; folders,
// the Java runtime folder and links are left alone.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "config/settings.hpp"
#include "pipeline/plan.hpp"
#include "servers/records.hpp"

namespace hv {

// What decides whether one local file is extra.
struct ExtraFileInputs {
  const std::unordered_set<std::string>& expected;  // path keys of the manifest paths
  const CleanupRules& rules;
  std::string_view server_id;
  const std::vector<OptionalModCategory>* categories;
  const LauncherConfig& settings;
};

void cleanup_extra_files(const std::filesystem::path& game_dir, const std::vector<std::string>& manifest_paths,
                         const CleanupRules& rules, std::string_view server_id,
                         const std::vector<OptionalModCategory>* categories, const LauncherConfig& settings);

// The blocking-pool entry: nothing at all for a server without a configuration.
void run_cleanup_step(const DownloadContext& context, const std::vector<std::string>& manifest_paths);

// Local relative paths ("/"-separated, as the file system reports them) of every regular file
// under `root`, in walk order; links are neither followed nor taken, unreadable entries skipped.
std::vector<std::string> collect_local_files(const std::filesystem::path& root);
std::vector<std::string> collect_extra_files(const std::vector<std::string>& local, const ExtraFileInputs& in);

// The file lies in the Java runtime folder (first segment "java" in any letter case).
bool is_java_path(std::string_view path);
bool is_extra_file(std::string_view path, const ExtraFileInputs& in);

}  // namespace hv
