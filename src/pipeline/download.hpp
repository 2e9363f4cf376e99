#pragma once
// start_download: brings a server's game folder in line with the service's file list, removes
// extra files, then brings the server's Java runtime in line. One run per server id at a time.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "config/settings.hpp"
#include "core/event_sink.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "pipeline/file_downloader.hpp"
#include "servers/records.hpp"

namespace hv {

class ServersCache;

// The command's argument ("options"): an object with "serverId", or a one-element array.
struct DownloadOptions {
  std::string server_id;
};

// The server ids whose download is running.
struct RunningDownloads {
  std::mutex mutex;
  std::set<std::string> ids;
};
RunningDownloads& RUNNING_DOWNLOADS();

// Proof that one server id is in RUNNING_DOWNLOADS; takes it out again when destroyed.
class DownloadGuard {
 public:
  explicit DownloadGuard(std::string server_id) : server_id_(std::move(server_id)) {}
  DownloadGuard(DownloadGuard&& other) noexcept : server_id_(std::move(other.server_id_)), owns_(other.owns_) {
    other.owns_ = false;
  }
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;
  DownloadGuard& operator=(DownloadGuard&&) = delete;
  ~DownloadGuard();  // release_download_guard
  const std::string& server_id() const { return server_id_; }

 private:
  std::string server_id_;
  bool owns_ = true;
};

Result<DownloadGuard, std::string> acquire_download_guard(std::string_view server_id);

// server_dir of the settings and the server, created with its parents.
Result<std::filesystem::path, std::string> create_download_dir(const LauncherConfig& settings, const Server& server);

// The steps of one run; every failure is the user's message.
Result<void, std::string> run_download(Runtime& rt, EventSink& app, const DownloadOptions& options,
                                       ServersCache& cache, const DownloaderTuning& tuning = {});

// The command: the guard, the run, the guard's release (also when the run fails).
Result<void, std::string> start_download_command(Runtime& rt, EventSink& app, const DownloadOptions& options,
                                                 ServersCache& cache);

}  // namespace hv

namespace hv::json {
template <>
struct RecordTraits<DownloadOptions> {
  static constexpr std::string_view name = "DownloadOptions";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("serverId", &DownloadOptions::server_id));
    return f;
  }
};
}  // namespace hv::json
