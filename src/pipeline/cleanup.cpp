#include "pipeline/cleanup.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include "core/logging/log.hpp"
#include "core/parallel_for.hpp"
#include "pipeline/paths.hpp"
#include "core/error_text.hpp"

namespace hv {
namespace {
constexpr std::string_view kTarget = "halvane_lib::pipeline::cleanup";
namespace fs = std::filesystem;

// Text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view in) {
  if (std::all_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(in);
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    auto b = static_cast<unsigned char>(in[i]);
    int len = b < 0x80 ? 1 : (b >= 0xC2 && b < 0xE0) ? 2 : (b >= 0xE0 && b < 0xF0) ? 3 : (b >= 0xF0 && b < 0xF5) ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (int k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) & 0xC0) == 0x80;
    if (ok && len >= 3) {
      auto b1 = static_cast<unsigned char>(in[i + 1]);
      if (b == 0xE0 && b1 < 0xA0) ok = false;               // overlong
      if (b == 0xED && b1 >= 0xA0) ok = false;              // surrogate
      if (b == 0xF0 && b1 < 0x90) ok = false;               // overlong
      if (b == 0xF4 && b1 >= 0x90) ok = false;              // beyond U+10FFFF
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(in, i, static_cast<size_t>(len));
    i += static_cast<size_t>(len);
  }
  return out;
}

// A found file's local relative path: its names from the game folder down, "/"-joined, as text,
// with "\" read as a separator.
std::string relative_slash_path(std::string_view raw_rel) {
  std::string text = lossy_utf8(raw_rel);
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}
}  // namespace

std::vector<LocalFile> collect_local_files(const fs::path& root) {
  std::vector<LocalFile> out;
  platform::WalkOptions options;
  options.parallel = true;
  platform::walk_files(root, options, [&](const platform::WalkEntry& e) {
    out.push_back(LocalFile{relative_slash_path(e.rel), std::string(e.rel), e.folder});
    return platform::WalkStep::Continue;
  });
  return out;
}

bool is_java_path(std::string_view path) {
  // Only the first segment's key matters, and no character maps to a separator but "\".
  std::string key = normalize_rel_path(path.substr(0, path.find_first_of("/\\")));
  return key == "java";
}

namespace {
bool is_java_key(std::string_view key) { return key.starts_with("java") && (key.size() == 4 || key[4] == '/'); }

// The rule set's verdict on a file that no listed entry protects.
bool extra_by_rules(std::string_view path, const CleanupRules& rules) {
  if (const auto* legacy = std::get_if<LegacyRules>(&rules)) return !matches_pattern(path, legacy->ignoring);
  const auto& p = std::get<SyncPolicies>(rules);
  return !p.cleanup.empty() && !matches_pattern(path, p.cleanup_except) && matches_pattern(path, p.cleanup);
}

// `listed`: the position of the manifest path whose key the file has, if any.
bool is_extra(const LocalFile& file, size_t listed, const ExtraFileInputs& in) {
  std::string_view path = file.path;
  if (auto owner = partial_file_owner(path); owner && in.expected.keys.find(normalize_rel_path(*owner)) != PathKeyTable::kNone)
    return true;
  if (listed != PathKeyTable::kNone) {
    // Another spelling of a listed file that is present under its own name would be loaded
    // twice on a disk that tells cases apart: the rule set decides about it like an unlisted one.
    bool other_spelling = in.expected.present[listed] && in.expected.paths[listed] != file.raw;
    if (!other_spelling && !is_disabled_optional_file(path, in.server_id, in.categories, in.settings)) return false;
  }
  return extra_by_rules(path, in.rules);
}
}  // namespace

bool is_extra_file(const LocalFile& file, const ExtraFileInputs& in) {
  return is_extra(file, in.expected.keys.find(normalize_rel_path(file.path)), in);
}

ExpectedFiles::ExpectedFiles(const std::vector<std::string>& manifest_paths)
    : paths(manifest_paths),
      keys(manifest_paths.size(), [&](size_t i) -> std::string_view { return manifest_paths[i]; }),
      present(manifest_paths.size()) {
  for (size_t i = 0; i < manifest_paths.size(); ++i) keys.insert(i);
}

std::vector<const LocalFile*> collect_extra_files(const std::vector<LocalFile>& local, ExtraFileInputs& in) {
  // One key and one look-up per file, shared among a few threads. The first pass also finds the
  // listed files that are on disk under their very names, which the second needs for every
  // other spelling.
  PathKeyTable local_keys(local.size(), [&](size_t i) -> std::string_view { return local[i].path; });
  std::vector<size_t> listed(local.size(), PathKeyTable::kNone);
  std::vector<char> in_java(local.size()), exact(local.size()), extra(local.size());
  for_each_index(local.size(), [&](size_t i) {
    if (is_java_key(local_keys.key(i))) {
      in_java[i] = 1;  // the Java step's folder: never extra
      return;
    }
    listed[i] = in.expected.keys.find_key_of(local_keys, i);
    exact[i] = listed[i] != PathKeyTable::kNone && in.expected.paths[listed[i]] == local[i].raw;
  });
  for (size_t i = 0; i < local.size(); ++i)
    if (exact[i]) in.expected.present[listed[i]] = 1;
  for_each_index(local.size(), [&](size_t i) { extra[i] = !in_java[i] && is_extra(local[i], listed[i], in); });
  std::vector<const LocalFile*> out;
  for (size_t i = 0; i < local.size(); ++i)
    if (extra[i]) out.push_back(&local[i]);
  return out;
}

void cleanup_extra_files(const fs::path& game_dir, const std::vector<std::string>& manifest_paths,
                         const CleanupRules& rules, std::string_view server_id,
                         const std::vector<OptionalModCategory>* categories, const LauncherConfig& settings) {
  log::info(kTarget, "cleanup: scanning for extra files", {log::f("dir", game_dir)});
  // The expected set is built on a thread of its own while the walk reads the folder.
  std::optional<ExpectedFiles> expected;
  std::optional<std::thread> builder;
  try {
    builder.emplace([&] { expected.emplace(manifest_paths); });
  } catch (const std::system_error&) {
    // No thread to be had: built after the walk instead.
  }
  auto local = collect_local_files(game_dir);
  log::debug(kTarget, "cleanup: file counts", {log::f("local", local.size()), log::f("manifest", manifest_paths.size())});
  if (builder) {
    builder->join();
  } else {
    expected.emplace(manifest_paths);
  }
  ExtraFileInputs in{*expected, rules, server_id, categories, settings};
  auto extra = collect_extra_files(local, in);
  if (extra.empty()) {
    log::debug(kTarget, "cleanup: no extra files found");
    return;
  }
  log::info(kTarget, "cleanup: removing extra files", {log::f("count", extra.size())});
  remove_extra_files(game_dir, extra);
  log::debug(kTarget, "cleanup: done");
}

void remove_extra_files(const fs::path& game_dir, const std::vector<const LocalFile*>& extra) {
  for (const LocalFile* file : extra) {
    // The very entry the walk found, in the folder it was found in, while that folder is still
    // at its place: its text form is for matching and for the log only.
    if (auto ec = file->folder->remove_file(std::string(file->name()))) {
      fs::path full = game_dir / fs::path(file->path).make_preferred();
      log::error(kTarget, "cleanup: failed to remove file", {log::f("path", full), log::display("error", error_text(ec))});
    }
  }
}

void run_cleanup_step(const DownloadContext& context, const std::vector<std::string>& manifest_paths) {
  if (!context.server_config) return;
  cleanup_extra_files(context.download_dir, manifest_paths, context.rules, context.server_id,
                      &context.server_config->optional_mods, context.settings);
}

}  // namespace hv
