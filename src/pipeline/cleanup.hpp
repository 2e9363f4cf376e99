#pragma once
// Removal of extra files: deletes the files of a game folder that the file list does not account
// for, by the run's rule set and the user's optional-mod choices. Only files are deleted; folders,
// the Java runtime folder and links are left alone. What is removed is always the entry the walk
// found, never a path re-read from its text, and nothing is deleted in a folder that no longer
// sits at its place under the game folder: just before each deletion the file's folder is found
// again by its names from the game folder, following no link, and must be the very folder the
// walk read (a folder moved away, or swapped for a link or another folder, is refused and logged).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
#include "pipeline/key_table.hpp"
#include "pipeline/plan.hpp"
#include "platform/dir_walk.hpp"
#include "servers/records.hpp"

namespace hv {

// One regular file of the game folder, as the walk found it.
struct LocalFile {
  std::string path;                // local relative path: "/"-separated text, "\" read as "/"
  std::string raw;                 // the names from the game folder down, byte for byte, "/"-joined
  platform::WalkFolderPtr folder;  // the folder that lists it
  std::string_view name() const { return std::string_view(raw).substr(raw.rfind('/') + 1); }
};

// The manifest paths by path key (first of a key wins), and which of them a local file carries
// under exactly that name.
struct ExpectedFiles {
  const std::vector<std::string>& paths;
  PathKeyTable keys;
  std::vector<char> present;
  explicit ExpectedFiles(const std::vector<std::string>& manifest_paths);
};

// What decides whether one local file is extra.
struct ExtraFileInputs {
  ExpectedFiles& expected;
  const CleanupRules& rules;
  std::string_view server_id;
  const std::vector<OptionalModCategory>* categories;
  const LauncherConfig& settings;
};

void cleanup_extra_files(const std::filesystem::path& game_dir, const std::vector<std::string>& manifest_paths,
                         const CleanupRules& rules, std::string_view server_id,
                         const std::vector<OptionalModCategory>* categories, const LauncherConfig& settings);

// Deletes the extra files found by collect_local_files under `game_dir`, in order; a file that
// cannot be deleted (its folder moved included) is logged and left, and the others still go.
void remove_extra_files(const std::filesystem::path& game_dir, const std::vector<const LocalFile*>& extra);

// The blocking-pool entry: nothing at all for a server without a configuration.
void run_cleanup_step(const DownloadContext& context, const std::vector<std::string>& manifest_paths);

// Every regular file under `root`, in walk order; links are neither followed nor taken,
// unreadable entries skipped.
std::vector<LocalFile> collect_local_files(const std::filesystem::path& root);
// The extra files of `local`, in walk order; marks the listed files found under their very names.
std::vector<const LocalFile*> collect_extra_files(const std::vector<LocalFile>& local, ExtraFileInputs& in);

// The file lies in the Java runtime folder (first segment "java" in any letter case).
bool is_java_path(std::string_view path);
// For one file, once collect_extra_files has marked the present listed files.
bool is_extra_file(const LocalFile& file, const ExtraFileInputs& in);

}  // namespace hv
