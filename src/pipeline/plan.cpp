#include "pipeline/plan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "core/logging/log.hpp"
#include "pipeline/address.hpp"
#include "core/parallel_for.hpp"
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
  FileInfo* entry;
  std::filesystem::path dest;
  Treatment treatment;
  bool fetch = false;
};

// The size checks: one metadata read each. Hashing and the once rule stay on the calling
// thread, in order (a spinning disk then reads one file at a time).
void check_sizes(std::vector<Pending>& pending) {
  std::vector<Pending*> checks;
  for (auto& p : pending)
    if (p.treatment == Treatment::Check) checks.push_back(&p);
  for_each_index(checks.size(), [&](size_t i) {
    Pending& p = *checks[i];
    p.fetch = !local_file_matches(p.dest, p.entry->size, std::nullopt);
  });
}
}  // namespace

DownloadPlan build_download_plan(const DownloadContext& context, std::vector<FileInfo> files,
                                 const std::string& base_url) {
  std::stable_sort(files.begin(), files.end(), [](const FileInfo& a, const FileInfo& b) { return a.size > b.size; });
  DownloadPlan plan;
  std::unordered_set<std::string> keys;
  std::vector<Pending> pending;
  const std::vector<OptionalModCategory>* categories =
      context.server_config ? &context.server_config->optional_mods : nullptr;
  // Where each entry lands, worked out up front (pure, and the costly part of a long list).
  std::vector<std::optional<std::filesystem::path>> places(files.size());
  for_each_index(files.size(), [&](size_t i) { places[i] = safe_join(context.download_dir, files[i].path); });
  for (size_t i = 0; i < files.size(); ++i) {
    FileInfo& entry = files[i];
    auto& dest = places[i];
    if (!dest) {
      ++plan.rejected;
      log::warn(kTarget, "download: unsafe path in manifest, skipped", {log::f("path", entry.path)});
      continue;
    }
    if (!keys.insert(normalize_rel_path(entry.path)).second) {
      log::warn(kTarget, "download: duplicate path in manifest, skipped", {log::f("path", entry.path)});
      continue;
    }
    plan.manifest_paths.push_back(entry.path);
    if (is_disabled_optional_file(entry.path, context.server_id, categories, context.settings)) continue;
    auto treatment = treatment_for(context.rules, entry.path);
    if (treatment != Treatment::Keep) pending.push_back(Pending{&entry, std::move(*dest), treatment});
  }
  check_sizes(pending);

  for (auto& p : pending) {
    FileInfo& entry = *p.entry;
    switch (p.treatment) {
      case Treatment::Keep:
      case Treatment::Check: break;
      case Treatment::Once: p.fetch = needs_once_copy(p.dest, entry.size, entry.path); break;
      case Treatment::CheckWithMd5: {
        auto md5 = normalize_md5(entry.hash);
        std::optional<std::string_view> expected;
        if (md5) expected = *md5;
        p.fetch = !local_file_matches(p.dest, entry.size, expected);
        break;
      }
    }
    if (!p.fetch) continue;
    plan.tasks.push_back(
        DownloadTask{entry.size, entry.path, file_address(base_url, entry.path), std::move(p.dest),
                     normalize_md5(entry.hash)});
  }
  return plan;
}

}  // namespace hv
