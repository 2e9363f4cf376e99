#include "pipeline/java_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_set>

#include <fmt/format.h>

#include "api/client.hpp"
#include "api/text.hpp"
#include "auth/session.hpp"
#include "core/logging/log.hpp"
#include "pipeline/address.hpp"
#include "pipeline/paths.hpp"
#include "core/error_text.hpp"

namespace hv {
namespace {
constexpr std::string_view kTarget = "halvane_lib::pipeline::java_download";
namespace fs = std::filesystem;

// The whole local file, or none when it is not a regular file or cannot be read (a folder in
// its place, a broken link, a read error): then there is nothing to compare. Never throws, and
// never waits on a pipe or device put in its place.
std::optional<std::string> read_whole(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) s.append(buf, static_cast<size_t>(n));
    if (n == 0) out = std::move(s);
  }
  ::close(fd);
  return out;
}
}  // namespace

HttpClient::Options java_client_options() {
  HttpClient::Options o;
  o.connect_timeout = std::chrono::seconds(30);
  o.total_timeout = std::chrono::seconds(120);  // the one request it makes sets 120 s
  o.user_agent = "";
  o.follow_redirects = true;  // as the downloader does, so a moved release is still compared
  // The release file is a few hundred bytes: a longer answer is no release file, and the check
  // counts it as not verified.
  o.max_body_bytes = 64u << 10;
  return o;
}

std::optional<DownloadTask> java_entry_to_task(const fs::path& java_dir, const JavaManifestEntry& entry) {
  auto dest = safe_join(java_dir, entry.path);
  if (!dest) {
    log::warn(kTarget, "java_download: unsafe path in manifest, skipped", {log::f("path", entry.path)});
    return std::nullopt;
  }
  return DownloadTask{entry.size, "java/" + entry.path, sendable_address(entry.url), std::move(*dest),
                      normalize_md5(entry.hash)};
}

std::vector<DownloadTask> collect_java_tasks(const fs::path& java_dir, const std::vector<JavaManifestEntry>& entries) {
  std::vector<DownloadTask> out;
  // Two entries for one file would share one partial file: the first one is taken, and files
  // are the same by path key, as in the game files' plan.
  std::unordered_set<std::string> keys;
  const auto partial = partial_files_of_listed(entries.size(), [&](size_t i) -> std::string_view { return entries[i].path; });
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    auto t = java_entry_to_task(java_dir, e);
    if (!t) continue;
    if (!partial.empty() && partial[i]) {
      log::warn(kTarget, "java_download: partial file path in manifest, skipped", {log::f("path", e.path)});
      continue;
    }
    if (!keys.insert(normalize_rel_path(e.path)).second) {
      log::warn(kTarget, "java_download: duplicate path in manifest, skipped", {log::f("path", e.path)});
      continue;
    }
    out.push_back(std::move(*t));
  }
  return out;
}

void verify_java_release(const HttpClient& client, const fs::path& java_dir, const std::vector<DownloadTask>& tasks) {
  const DownloadTask* release = nullptr;
  for (const auto& t : tasks)
    if (t.dest.filename() == "release") {
      release = &t;
      break;
    }
  if (release == nullptr) return;
  auto local = read_whole(release->dest);
  if (!local) return;
  HttpRequest req;
  req.url = release->url;
  auto res = client.perform(req);
  if (!res) {
    log::warn(kTarget, "java_download: release не скачался, пропускаю проверку версии",
              {log::display("err", res.error().detail)});
    return;
  }
  if (res->status < 200 || res->status > 299) {
    log::warn(kTarget, "java_download: release недоступен, пропускаю проверку версии",
              {log::display("status", api::status_line(res->status))});
    return;
  }
  if (res->body_error) {
    log::warn(kTarget, "java_download: не удалось прочитать release, пропускаю проверку версии",
              {log::display("err", res->body_error->detail)});
    return;
  }
  if (res->body == *local) return;
  log::warn(kTarget, "java_download: версия Java изменилась, переустанавливаю среду выполнения",
            {log::f("dir", java_dir)});
  std::error_code ec;
  fs::remove_all(java_dir, ec);
  if (ec) {
    log::warn(kTarget, "java_download: не удалось очистить папку java", {log::display("err", error_text(ec))});
    return;
  }
  fs::create_directories(java_dir, ec);
  if (ec) log::warn(kTarget, "java_download: не удалось пересоздать папку java", {log::display("err", error_text(ec))});
}

std::vector<DownloadTask> filter_missing_files(std::vector<DownloadTask> tasks) {
  std::vector<DownloadTask> out;
  for (auto& t : tasks)
    if (!local_file_matches(t.dest, t.size, std::nullopt)) out.push_back(std::move(t));
  return out;
}

Result<void, std::string> ensure_java_runtime(Runtime& rt, EventSink& app, std::string_view server_id,
                                              const fs::path& game_dir, const DownloaderTuning& tuning) {
  fs::path java_dir = game_dir / "java";
  std::error_code ec;
  fs::create_directories(java_dir, ec);
  if (ec) return fail(fmt::format("Ошибка создания директории Java: {}", error_text(ec)));

  HttpClient client(java_client_options());

  auto current = current_session();
  if (!current) return fail(current.error().display());
  if (!current->token) return fail(LauncherError::signed_out().display());
  auto path = fmt::format("/api/launcher/servers/{}/java/{}", server_id, JAVA_PLATFORM);
  auto manifest = authed_get<JavaManifest>(path, current->session());
  if (!manifest) return fail(manifest.error().display());

  auto tasks = collect_java_tasks(java_dir, manifest->files);
  verify_java_release(client, java_dir, tasks);
  auto missing = filter_missing_files(std::move(tasks));
  if (missing.empty()) {
    log::debug(kTarget, "java_download: all files present, skipping");
    return {};
  }
  log::info(kTarget, "java_download: files to fetch", {log::f("count", missing.size())});
  auto done = download_all(rt, app, std::move(missing), "java_download_progress", tuning);
  if (!done) return done;
  log::debug(kTarget, "java_download: all files done");
  return {};
}

}  // namespace hv
