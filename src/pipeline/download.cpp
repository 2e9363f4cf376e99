/*
 * Runs one server's download from start to finish, one run per server id. The start command takes
 * a guard for the id, then the run loads the settings, finds the cached server, creates its folder
 * and fetches the file list with the signed-in session. The list becomes a plan on the blocking
 * pool, the plan's tasks are downloaded, extra files are removed, and the Java runtime comes last.
 * Each step needs the results of earlier ones, and a failing step ends the run with its message,
 * so nothing is deleted unless every planned file has arrived.
 */
#include "pipeline/download.hpp"

#include <fmt/format.h>

#include <exception>

#include "api/client.hpp"
#include "auth/session.hpp"
#include "core/logging/log.hpp"
#include "pipeline/cleanup.hpp"
#include "pipeline/java_download.hpp"
#include "pipeline/paths.hpp"
#include "pipeline/plan.hpp"
#include "servers/service.hpp"
#include "core/error_text.hpp"

namespace hv {
namespace {
constexpr std::string_view kTarget = "halvane_lib::pipeline::download";
namespace fs = std::filesystem;

// Rethrowing is how a held exception gets back to typed handlers; one not derived from
// std::exception gets a fixed text.
std::string describe_exception(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Runs `fn` on the blocking pool and waits; a task that ends abnormally gives its description.
template <class F>
auto on_blocking_pool(Runtime& rt, F fn) -> Result<std::invoke_result_t<F>, std::string> {
  // Exceptions thrown by the task come out of get(), so they are caught there and become the error
  // text.
  auto fut = rt.blocking(std::move(fn));
  try {
    return fut.get();
  } catch (...) {
    return fail(describe_exception(std::current_exception()));
  }
}
}  // namespace

// Built on first use and shared by all callers; its ids may be touched only while its mutex is
// held.
RunningDownloads& RUNNING_DOWNLOADS() {
  static RunningDownloads set;
  return set;
}

DownloadGuard::~DownloadGuard() {
  // A moved-from guard no longer owns the id, so only the last holder erases it.
  if (!owns_) return;
  std::lock_guard lk(RUNNING_DOWNLOADS().mutex);
  RUNNING_DOWNLOADS().ids.erase(server_id_);
}

Result<DownloadGuard, std::string> acquire_download_guard(std::string_view server_id) {
  bool inserted = false;
  {
    std::lock_guard lk(RUNNING_DOWNLOADS().mutex);
    // Look-up and insertion are one step under the lock: of two simultaneous calls for an id, one
    // sees true and the other is refused.
    inserted = RUNNING_DOWNLOADS().ids.insert(std::string(server_id)).second;
  }
  if (!inserted) {
    log::warn(kTarget, "download already running, skipping", {log::f("server_id", server_id)});
    return fail(fmt::format("Загрузка сервера {} уже выполняется", server_id));
  }
  return DownloadGuard(std::string(server_id));
}

Result<fs::path, std::string> create_download_dir(const LauncherConfig& settings, const Server& server) {
  auto dir = server_dir(settings, server);
  if (!dir) return dir;
  std::error_code ec;
  // A folder that already exists is no error here, so repeated runs pass.
  fs::create_directories(*dir, ec);
  if (ec) return fail(fmt::format("Ошибка создания директории для загрузки: {}", error_text(ec)));
  return dir;
}

Result<void, std::string> run_download(Runtime& rt, EventSink& app, const DownloadOptions& options,
                                       ServersCache& cache, const DownloaderTuning& tuning) {
  log::info(kTarget, "download: start", {log::f("id", options.server_id)});

  auto settings = load_config();
  if (!settings) {
    log::error(kTarget, fmt::format("download: config load failed: {}", settings.error()));
    return fail(settings.error());
  }

  auto server = find_cached_server(cache, options.server_id);
  if (!server) {
    auto text = fmt::format("Сервер с ID {} не найден", options.server_id);
    log::error(kTarget, fmt::format("download: server fetch failed: {}", text));
    return fail(text);
  }

  auto dir = create_download_dir(*settings, *server);
  if (!dir) return fail(dir.error());

  // Called on the spot so that a session error, a missing token and a failed request all leave
  // through the one error branch below.
  auto list = [&]() -> LResult<FilesListResponse> {
    auto current = current_session();
    if (!current) return fail(std::move(current.error()));
    if (!current->token) return fail(LauncherError::signed_out());
    return authed_get<FilesListResponse>(fmt::format("/api/launcher/servers/{}/files", server->id),
                                         current->session());
  }();
  if (!list) {
    auto text = list.error().display();
    log::error(kTarget, fmt::format("download: files list failed: {}", text));
    return fail(text);
  }
  log::info(kTarget, "download: file list received", {log::f("count", list->files.size())});

  auto context = build_download_context(*dir, *server, std::move(*settings));
  // The context is copied into the task, not moved, because the cleanup step needs it again.
  auto planned = on_blocking_pool(rt, [context, files = std::move(list->files), base = list->base_url]() mutable {
    return build_download_plan(*context, std::move(files), base);
  });
  if (!planned) return fail(fmt::format("Внутренняя ошибка при проверке файлов: {}", planned.error()));
  DownloadPlan& plan = *planned;

  uint64_t bytes = 0;
  // Summed before the tasks are moved away; a task without a size counts as 0, so the logged total
  // can be too low.
  for (const auto& t : plan.tasks) bytes += t.size.value_or(0);
  uint64_t manifest = plan.manifest_paths.size();
  log::info(kTarget, "download: plan ready",
            {log::f("manifest", manifest), log::f("rejected", plan.rejected), log::f("to_download", plan.tasks.size()),
             log::f("bytes", bytes)});
  // Decided before anything is fetched: an empty or mostly refused list never removes files.
  bool cleanup = manifest != 0 && plan.rejected <= manifest;

  auto downloaded = download_all(rt, app, std::move(plan.tasks), "download_progress", tuning);
  if (!downloaded) return downloaded;
  log::info(kTarget, "download: all files done");

  if (cleanup) {
    auto removed = on_blocking_pool(rt, [context, paths = std::move(plan.manifest_paths)] {
      run_cleanup_step(*context, paths);
      // The helper returns what the task returns, so the task must yield some value; void would
      // not compile.
      return true;
    });
    if (!removed) return fail(fmt::format("Внутренняя ошибка при проверке файлов: {}", removed.error()));
  } else {
    log::error(kTarget, "download: manifest is empty or mostly rejected, cleanup skipped");
  }

  log::info(kTarget, "download: files done, starting Java", {log::f("server", server->name)});
  auto java = ensure_java_runtime(rt, app, server->id, *dir, tuning);
  if (!java) {
    log::error(kTarget, fmt::format("download: Java failed: {}", java.error()));
    return java;
  }
  log::info(kTarget, "download: complete", {log::f("server", server->name)});
  return {};
}

Result<void, std::string> start_download_command(Runtime& rt, EventSink& app, const DownloadOptions& options,
                                                 ServersCache& cache) {
  // The guard lives until this function returns, so the id stays taken for the whole run and is
  // freed on failure too.
  auto guard = acquire_download_guard(options.server_id);
  if (!guard) return fail(std::move(guard.error()));
  return run_download(rt, app, options, cache);
}

}  // namespace hv
