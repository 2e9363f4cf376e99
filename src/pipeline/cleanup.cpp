#include "pipeline/cleanup.hpp"

#include <algorithm>
#include <system_error>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/logging/log.hpp"
#include "pipeline/paths.hpp"

namespace hv {
namespace {
constexpr std::string_view kTarget = "halvane_lib::pipeline::cleanup";
namespace fs = std::filesystem;

// Text with every malformed UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(const std::string& in) {
  if (std::all_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return in;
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

#ifdef _WIN32
std::string relative_slash_path(const fs::path& root, const fs::path& entry, bool& ok) {
  fs::path rel = entry.lexically_relative(root);
  ok = !rel.empty() && rel.generic_string().rfind("..", 0) != 0;
  std::string text = lossy_utf8(rel.generic_string());
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}
#endif
}  // namespace

#ifdef _WIN32
std::vector<std::string> collect_local_files(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
  if (ec) return out;
  while (it != end) {
    std::error_code sec;
    auto status = it->symlink_status(sec);
    if (!sec && fs::is_regular_file(status)) {
      bool ok = false;
      auto rel = relative_slash_path(root, it->path(), ok);
      if (ok) out.push_back(std::move(rel));
    }
    it.increment(ec);
    if (ec) break;  // the walk cannot go on past an unreadable entry
  }
  return out;
}
#else
namespace {
// Depth first in the order the folder lists its entries, as the standard walker goes, but on
// the raw names: no path object per entry, and the entry type from the listing itself.
void walk_folder(int dir_fd, std::string& rel, std::vector<std::string>& out) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  size_t base_len = rel.size();
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type != DT_REG && type != DT_DIR) continue;  // links and special files are not taken
    rel.resize(base_len);
    rel.append(name);
    if (type == DT_REG) {
      std::string text = lossy_utf8(rel);
      for (char& c : text)
        if (c == '\\') c = '/';
      out.push_back(std::move(text));
      continue;
    }
    int sub = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;  // an unreadable folder is skipped
    rel += '/';
    walk_folder(sub, rel, out);
  }
  rel.resize(base_len);
  ::closedir(dir);
}
}  // namespace

std::vector<std::string> collect_local_files(const fs::path& root) {
  std::vector<std::string> out;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return out;
  std::string rel;
  walk_folder(fd, rel, out);
  return out;
}
#endif

bool is_java_path(std::string_view path) {
  // Only the first segment's key matters, and no character maps to a separator but "\".
  std::string key = normalize_rel_path(path.substr(0, path.find_first_of("/\\")));
  return key == "java";
}

bool is_extra_file(std::string_view path, const ExtraFileInputs& in) {
  constexpr std::string_view kPart = ".part";
  if (path.size() >= kPart.size() && path.substr(path.size() - kPart.size()) == kPart &&
      in.expected.count(normalize_rel_path(path.substr(0, path.size() - kPart.size()))))
    return true;
  if (in.expected.count(normalize_rel_path(path)) &&
      !is_disabled_optional_file(path, in.server_id, in.categories, in.settings))
    return false;
  if (const auto* legacy = std::get_if<LegacyRules>(&in.rules)) return !matches_pattern(path, legacy->ignoring);
  const auto& p = std::get<SyncPolicies>(in.rules);
  return !p.cleanup.empty() && !matches_pattern(path, p.cleanup_except) && matches_pattern(path, p.cleanup);
}

std::vector<std::string> collect_extra_files(const std::vector<std::string>& local, const ExtraFileInputs& in) {
  std::vector<std::string> out;
  for (const auto& p : local)
    if (!is_java_path(p) && is_extra_file(p, in)) out.push_back(p);
  return out;
}

void cleanup_extra_files(const fs::path& game_dir, const std::vector<std::string>& manifest_paths,
                         const CleanupRules& rules, std::string_view server_id,
                         const std::vector<OptionalModCategory>* categories, const LauncherConfig& settings) {
  log::info(kTarget, "cleanup: scanning for extra files", {log::f("dir", game_dir)});
  auto local = collect_local_files(game_dir);
  log::debug(kTarget, "cleanup: file counts", {log::f("local", local.size()), log::f("manifest", manifest_paths.size())});
  std::unordered_set<std::string> expected;
  for (const auto& p : manifest_paths) expected.insert(normalize_rel_path(p));
  ExtraFileInputs in{expected, rules, server_id, categories, settings};
  auto extra = collect_extra_files(local, in);
  if (extra.empty()) {
    log::debug(kTarget, "cleanup: no extra files found");
    return;
  }
  log::info(kTarget, "cleanup: removing extra files", {log::f("count", extra.size())});
  for (const auto& rel : extra) {
    // Joined from its "/" segments (the platform's separator).
    fs::path full = game_dir / fs::path(rel).make_preferred();
    std::error_code ec;
    if (!fs::remove(full, ec) || ec) {
      if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      log::error(kTarget, "cleanup: failed to remove file", {log::f("path", full), log::display("error", ec.message())});
    }
  }
  log::debug(kTarget, "cleanup: done");
}

void run_cleanup_step(const DownloadContext& context, const std::vector<std::string>& manifest_paths) {
  if (!context.server_config) return;
  cleanup_extra_files(context.download_dir, manifest_paths, context.rules, context.server_id,
                      &context.server_config->optional_mods, context.settings);
}

}  // namespace hv
