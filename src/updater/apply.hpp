#pragma once
// apply_update: download the offered build beside the running executable (SHA-256 on the
// way), verify digest and signature, swap the executables, record the serial and restart.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "core/app_handle.hpp"
#include "core/error.hpp"
#include "core/json/record.hpp"
#include "updater/check.hpp"
#include "updater/crypto.hpp"
#include "updater/swap.hpp"

namespace hv {

inline constexpr std::chrono::seconds UPDATE_CONNECT_TIMEOUT{15};
inline constexpr std::chrono::seconds UPDATE_READ_TIMEOUT{60};

struct UpdateProgress {
  std::string stage;  // "downloading", "verifying", "applying"
  double progress = 0;
};

// Emits "update_progress"; nothing without a handle.
void emit_update_progress(EventSink* app, std::string_view stage, double progress);

// The running executable (/proc/self/exe); logs and fails with a user text when unknown.
LResult<std::filesystem::path> current_exe_path();

// A fresh libcurl handle for one update download: connect 15 s, at most 60 s without data,
// no limit on the whole download.
struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using UpdaterClient = std::unique_ptr<CURL, CurlEasyDeleter>;
LResult<UpdaterClient> updater_http_client();

Result<void, LauncherError> verify_update_file(const Sha256Digest& digest, const UpdateInfo& offer, EventSink* app);

LauncherError update_write_error(std::error_code ec);

// Runs on the main thread during the restart: lets the new build take the single instance.
void release_single_instance_lock(AppHandle& app);

// On success the process restarts into the new build and ends (0) before this returns; it
// returns ok only when the application handle's exit came back (a test's handle). One run at a
// time: a call while another runs is refused and leaves that run alone.
LResult<void> apply_update(AppHandle& app);

namespace updater {

// Test seams: the executable to replace (the test process must not replace itself), the swap's
// file calls and its retry delay.
struct ApplyOptions {
  std::optional<std::filesystem::path> exe;
  SwapFiles* files = nullptr;
  std::chrono::milliseconds swap_retry_delay = SWAP_RETRY_DELAY;
};
LResult<void> apply_update(AppHandle& app, const ApplyOptions& options);

// The "downloading" events of one download: 0 first, then each time the whole percent has
// grown by at least 2.
class DownloadProgressEvents {
 public:
  DownloadProgressEvents(EventSink* app, uint64_t total) : app_(app), total_(total) {}
  void start() { emit_update_progress(app_, "downloading", 0.0); }
  void add(uint64_t bytes);

 private:
  EventSink* app_;
  uint64_t total_;
  uint64_t downloaded_ = 0;
  uint64_t last_percent_ = 0;
};

}  // namespace updater
}  // namespace hv

namespace hv::json {
template <>
struct RecordTraits<UpdateProgress> {
  static constexpr std::string_view name = "UpdateProgress";
  static const auto& fields() {
    static const auto f =
        std::make_tuple(field("stage", &UpdateProgress::stage), field("progress", &UpdateProgress::progress));
    return f;
  }
};
}  // namespace hv::json
