#include "pipeline/plan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "core/logging/log.hpp"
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

DownloadPlan build_download_plan(const DownloadContext& context, std::vector<FileInfo> files,
                                 const std::string& base_url) {
  std::stable_sort(files.begin(), files.end(), [](const FileInfo& a, const FileInfo& b) { return a.size > b.size; });
  DownloadPlan plan;
  std::unordered_set<std::string> keys;
  const std::vector<OptionalModCategory>* categories =
      context.server_config ? &context.server_config->optional_mods : nullptr;
  for (auto& entry : files) {
    auto dest = safe_join(context.download_dir, entry.path);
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

    bool fetch = false;
    switch (treatment_for(context.rules, entry.path)) {
      case Treatment::Keep: break;
      case Treatment::Once: fetch = needs_once_copy(*dest, entry.size, entry.path); break;
      case Treatment::Check: fetch = !local_file_matches(*dest, entry.size, std::nullopt); break;
      case Treatment::CheckWithMd5: {
        auto md5 = normalize_md5(entry.hash);
        std::optional<std::string_view> expected;
        if (md5) expected = *md5;
        fetch = !local_file_matches(*dest, entry.size, expected);
        break;
      }
    }
    if (!fetch) continue;
    plan.tasks.push_back(
        DownloadTask{entry.size, entry.path, base_url + entry.path, std::move(*dest), normalize_md5(entry.hash)});
  }
  return plan;
}

}  // namespace hv
