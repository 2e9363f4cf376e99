#pragma once
// Sorting a NeoForge libraries folder into module path, class path and hidden duplicates.
// Everything is decided from file names and path texts; no jar is opened, nothing logs or fails.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/version.hpp"

namespace hv::launcher {

using LibraryList = std::vector<std::filesystem::path>;
// Exclusion and name sets. Ordered, so the ignore list is the same from one start to the next.
using NameSet = std::set<std::string>;

struct VersionedJar {
  std::filesystem::path path;
  std::optional<Version> version;
};

struct NeoForgeResolution {
  std::vector<std::string> module_path;  // path texts in the fixed slot order, at most 8
  std::vector<std::filesystem::path> neoforge_jars;
  std::optional<std::filesystem::path> gson_jar;
  std::optional<std::filesystem::path> commons_lang3_jar;
  std::optional<std::string> neoforge_version;
  NameSet guava_excluded;
  NameSet gson_excluded;
  NameSet commons_lang3_excluded;
};

struct PickedJar {
  std::optional<std::filesystem::path> path;
  NameSet excluded;  // names of every other candidate
};

// A name of at least 4 characters ending in ".jar" (case-sensitive).
bool is_jar_name(std::string_view name);

std::optional<std::filesystem::path> newest_jar(const LibraryList& libraries, std::string_view needle);
std::vector<VersionedJar> collect_versioned_jars(const LibraryList& libraries, std::string_view prefix,
                                                 const std::vector<std::string_view>& folder_patterns);
PickedJar pick_newest(const std::vector<VersionedJar>& candidates);
// Prefers candidates whose name contains "-jre"; the newest of all only when none does.
PickedJar pick_newest_jre(const std::vector<VersionedJar>& candidates);

NeoForgeResolution resolve_neoforge(const LibraryList& libraries);

bool keep_on_classpath(const std::filesystem::path& library, const NeoForgeResolution& resolution);
std::vector<std::string> filter_classpath_jars(const LibraryList& libraries, const NeoForgeResolution& resolution);
std::string build_neoforge_classpath(const LibraryList& libraries, const NeoForgeResolution& resolution,
                                     std::string_view separator);
// The whole JVM option: "-DignoreList=" and the names joined with ",".
std::string build_ignore_list_arg(const std::filesystem::path& client_jar, const NeoForgeResolution& resolution,
                                  const LibraryList& libraries);

NameSet glsl_transformer_jar_names(const LibraryList& libraries);
NameSet commons_collections4_jar_names(const LibraryList& libraries);

}  // namespace hv::launcher
