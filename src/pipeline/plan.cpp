#include "pipeline/plan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "core/logging/log.hpp"
#include "pipeline/address.hpp"
#include "core/parallel_for.hpp"
#include "pipeline/key_table.hpp"
#include "pipeline/paths.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::pipeline::download";

enum class Treatment { Keep, Once, Check, CheckWithMd5 };

Treatment treatment_for(const CleanupRules& rules, const std::string& path) {
  if (const auto* legacy = std::get_if<LegacyRules>(&rules))
    return matches_pattern(path, legacy->ignoring) ? Treatment::Once : Treatment::Check;
  const auto& p = std::get<SyncPolicies>(rules);
  auto check = [&] { return matches_pattern(path, p.hash_verify) ? Treatment::CheckWithMd5 : Treatment::Check; };
  if (matches_pattern(path, p.always)) return check();
  if (matches_pattern(path, p.once)) return Treatment::Once;
  if (matches_pattern(path, p.player_data)) return Treatment::Keep;
  return check();
}

}  // namespace

CleanupRules choose_cleanup_rules(const std::optional<ServerConfig>& config) {
  if (config && config->sync_policies) {
    const auto& p = *config->sync_policies;
    if (!p.always.empty() || !p.once.empty() || !p.player_data.empty()) return p;
  }
  return LegacyRules{config ? config->ignoring : std::vector<std::string>{}};
}

std::shared_ptr<const DownloadContext> build_download_context(const std::filesystem::path& game_dir,
                                                              const Server& server, LauncherConfig settings) {
  auto ctx = std::make_shared<DownloadContext>();
  ctx->download_dir = game_dir;
  ctx->server_config = server.config;
  ctx->rules = choose_cleanup_rules(ctx->server_config);
  ctx->server_id = server.id;
  ctx->settings = std::move(settings);
  return ctx;
}

bool needs_once_copy(const std::filesystem::path& local, uint64_t listed_size, std::string_view entry_path) {
  struct stat st {};
  if (::lstat(local.c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) {
    log::warn(kTarget, "download: folder sits where a file is expected, kept", {log::f("path", entry_path)});
    return false;
  }
  return st.st_size == 0 && listed_size != 0;
}

namespace {
struct Pending {
  const FileInfo* entry;  // its path has moved to the manifest paths
  size_t listed;  // its place in the plan's manifest paths
  Treatment treatment;
  bool fetch = false;
};

// The size checks: one metadata read each. The once rule stays on the calling thread, in order.
// Each check places its own path and lets it go on the same thread: keeping 100 000 places for
// the few files fetched cost more than placing those again.
void check_sizes(std::vector<Pending>& pending, const std::filesystem::path& dir,
                 const std::vector<std::string>& paths) {
  std::vector<Pending*> checks;
  for (auto& p : pending)
    if (p.treatment == Treatment::Check) checks.push_back(&p);
  for_each_index(checks.size(), [&](size_t i) {
    Pending& p = *checks[i];
    p.fetch = !local_file_matches(*safe_join(dir, paths[p.listed]), p.entry->size, std::nullopt);
  });
}

// The MD5 checks: each reads its whole file, one at a time on a spinning disk and side by side
// elsewhere; the decisions are the same either way.
void check_hashes(std::vector<Pending>& pending, const std::filesystem::path& dir,
                  const std::vector<std::string>& paths, std::optional<HashReading> reading) {
  std::vector<Pending*> checks;
  for (auto& p : pending)
    if (p.treatment == Treatment::CheckWithMd5) checks.push_back(&p);
  if (checks.empty()) return;
  run_hash_checks(checks.size(), reading ? *reading : hash_reading_for_folder(dir), [&](size_t i) {
    Pending& p = *checks[i];
    auto md5 = normalize_md5(p.entry->hash);
    std::optional<std::string_view> expected;
    if (md5) expected = *md5;
    p.fetch = !local_file_matches(*safe_join(dir, paths[p.listed]), p.entry->size, expected);
  });
}

// The entries' positions, largest file first; entries of one size keep their listed order. A
// least-significant-digit radix sort on the distance from the largest size: stable by nature and
// a few linear passes where a comparison sort spent most of the plan's serial time.
std::vector<uint32_t> largest_first(const std::vector<FileInfo>& files) {
  constexpr int kDigitBits = 11;
  constexpr size_t kDigits = size_t{1} << kDigitBits;
  std::vector<uint64_t> sizes(files.size());
  uint64_t largest = 0;
  for (size_t i = 0; i < files.size(); ++i) largest = std::max(largest, sizes[i] = files[i].size);
  std::vector<uint32_t> order(files.size()), next(files.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += kDigitBits) {
    auto digit = [&](uint32_t i) { return static_cast<size_t>(((largest - sizes[i]) >> shift) & (kDigits - 1)); };
    std::vector<size_t> start(kDigits + 1, 0);
    for (uint32_t i : order) ++start[digit(i) + 1];
    for (size_t d = 1; d <= kDigits; ++d) start[d] += start[d - 1];
    for (uint32_t i : order) next[start[digit(i)]++] = i;
    order.swap(next);
  }
  return order;
}

// What each entry would get if it were kept: pure, so worked out for all entries on a few
// threads before the decisions, which stay in list order.
struct EntryFacts {
  bool safe = false;
  bool disabled = false;
  Treatment treatment = Treatment::Check;
};
}  // namespace

DownloadPlan build_download_plan(const DownloadContext& context, std::vector<FileInfo> files,
                                 const std::string& base_url, std::optional<HashReading> hashing) {
  const std::vector<OptionalModCategory>* categories =
      context.server_config ? &context.server_config->optional_mods : nullptr;
  std::vector<EntryFacts> facts(files.size());
  for_each_index(files.size(), [&](size_t i) {
    const std::string& path = files[i].path;
    facts[i].safe = is_safe_service_path(path);
    if (!facts[i].safe) return;
    facts[i].disabled = is_disabled_optional_file(path, context.server_id, categories, context.settings);
    if (!facts[i].disabled) facts[i].treatment = treatment_for(context.rules, path);
  });
  PathKeyTable keys(files.size(), [&](size_t i) -> std::string_view { return files[i].path; });
  auto order = largest_first(files);
  // An entry named like another one's partial file would be overwritten while that one is fetched.
  const auto partial = partial_files_of_listed(files.size(), [&](size_t i) -> std::string_view { return files[i].path; });

  DownloadPlan plan;
  plan.manifest_paths.reserve(files.size());
  std::vector<Pending> pending;
  pending.reserve(files.size());
  for (uint32_t i : order) {
    FileInfo& entry = files[i];
    const EntryFacts& fact = facts[i];
    if (!fact.safe) {
      ++plan.rejected;
      log::warn(kTarget, "download: unsafe path in manifest, skipped", {log::f("path", entry.path)});
      continue;
    }
    if (!partial.empty() && partial[i]) {
      log::warn(kTarget, "download: partial file path in manifest, skipped", {log::f("path", entry.path)});
      continue;
    }
    if (keys.insert(i) != PathKeyTable::kNone) {
      log::warn(kTarget, "download: duplicate path in manifest, skipped", {log::f("path", entry.path)});
      continue;
    }
    if (fact.disabled || fact.treatment == Treatment::Keep) {
      plan.manifest_paths.push_back(std::move(entry.path));
      continue;
    }
    pending.push_back(Pending{&entry, plan.manifest_paths.size(), fact.treatment});
    plan.manifest_paths.push_back(std::move(entry.path));
  }
  check_sizes(pending, context.download_dir, plan.manifest_paths);
  check_hashes(pending, context.download_dir, plan.manifest_paths, hashing);

  for (auto& p : pending) {
    const FileInfo& entry = *p.entry;
    const std::string& path = plan.manifest_paths[p.listed];
    if ((p.treatment == Treatment::Check || p.treatment == Treatment::CheckWithMd5) && !p.fetch) continue;
    auto dest = *safe_join(context.download_dir, path);
    switch (p.treatment) {
      case Treatment::Keep:
      case Treatment::Check:
      case Treatment::CheckWithMd5: break;
      case Treatment::Once: p.fetch = needs_once_copy(dest, entry.size, path); break;
    }
    if (!p.fetch) continue;
    plan.tasks.push_back(
        DownloadTask{entry.size, path, file_address(base_url, path), std::move(dest), normalize_md5(entry.hash)});
  }
  return plan;
}

}  // namespace hv
