/*
 * Drives a batch of downloads: sets up a curl multi handle and the starting totals, runs one
 * transfer loop on the blocking pool while a reporter publishes progress from shared state, then
 * sends a closing event if all went well. The caller is blocked throughout.
 */
#include "pipeline/file_downloader.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "pipeline/progress.hpp"
#include "pipeline/transfer_loop.hpp"

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;

void curl_init_once() {
  // Concurrent first callers wait here until curl's global setup has finished.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& dest) {
  auto p = dest;
  // Appends to the file name itself: "a.jar" becomes "a.jar.part", where /= would name a child.
  p += ".part";
  return p;
}

Result<void, std::string> download_all(Runtime& rt, EventSink& app, std::vector<DownloadTask> tasks,
                                       std::string_view event, const DownloaderTuning& tuning) {
  if (tasks.empty()) return {};
  curl_init_once();
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return fail(pipeline::client_error_text("curl_multi_init failed"));
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);

  ProgressState initial;
  initial.start = Clock::now();
  initial.total_files = tasks.size();
  for (const auto& t : tasks) {
    if (t.size) initial.known_total_bytes += *t.size;
    else ++initial.unknown_size_files;
  }
  // One task without a size is enough to turn this off, since the byte total is then incomplete.
  initial.byte_percent = initial.unknown_size_files == 0;
  auto reporter = start_progress_reporter(rt, app, std::string(event), initial, tuning.progress_tick);

  static DownloadFileLayer real_files;
  DownloadFileLayer& files = tuning.files ? *tuning.files : real_files;
  auto loop = std::make_shared<pipeline::TransferLoop>(rt, multi, std::move(tasks), reporter->state(), tuning, files);
  Result<void, std::string> result = rt.blocking([loop]() -> Result<void, std::string> {
    try {
      return loop->run();
    } catch (const std::exception& e) {
      return fail(std::string(e.what()));
    }
  }).get();
  // Stopped before the result is looked at, so a failed call ends its reporting too.
  reporter->stop();
  if (!result) return result;

  DownloadProgress last;
  {
    std::lock_guard lk(reporter->state()->mu);
    last = progress_snapshot(reporter->state()->state, Clock::now());
  }
  last.progress_percentage.value = 100.0f;
  last.eta_seconds = 0;
  last.completed = true;
  // The files are already in place, so a failure to send this event must not fail the call.
  try {
    app.emit(event, json::to_json(last));
  } catch (...) {
  }
  return {};
}

}  // namespace hv
