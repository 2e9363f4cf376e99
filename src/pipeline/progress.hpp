#pragma once
// Download progress: the counters that the downloader keeps, the ticker that turns them into an
// event every 100 ms, and the event's payload.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/event_sink.hpp"
#include "core/json/record.hpp"
#include "core/runtime.hpp"

namespace hv {

inline constexpr int PROGRESS_TICK_MS = 100;

struct ProgressState {
  std::string current_file;
  std::chrono::steady_clock::time_point start{};
  uint64_t total_files = 0;
  uint64_t downloaded_files = 0;
  uint64_t unknown_size_files = 0;
  uint64_t known_total_bytes = 0;
  uint64_t downloaded_bytes = 0;
  uint64_t transferred_bytes = 0;
  bool byte_percent = false;
};

// The state with its one lock, shared by the downloader and the ticker.
struct SharedProgress {
  explicit SharedProgress(ProgressState s) : state(std::move(s)) {}
  std::mutex mu;
  ProgressState state;
};

// A float written as JSON null when it is not finite.
struct NullableF32 {
  float value = 0;
};
struct NullableF64 {
  double value = 0;
};

struct DownloadProgress {
  uint64_t total_files = 0;
  uint64_t downloaded_files = 0;
  std::string current_file;
  NullableF32 progress_percentage;
  NullableF64 download_speed;
  uint64_t eta_seconds = 0;
  bool completed = false;
};

// The payload for `now`, `completed` false. Called with the state's lock held.
DownloadProgress progress_snapshot(const ProgressState& state, std::chrono::steady_clock::time_point now);

// The running emitter: a ticker on the runtime that sends a snapshot under `event` at once and
// then every `tick` (ticks missed while late are skipped). Stopping (or dropping) it sends nothing.
class ProgressReporter {
 public:
  ~ProgressReporter();
  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // Aborts the ticker; when this returns no tick is running and none will start.
  void stop();
  const std::shared_ptr<SharedProgress>& state() const { return state_; }

 private:
  friend std::unique_ptr<ProgressReporter> start_progress_reporter(Runtime&, EventSink&, std::string,
                                                                   ProgressState,
                                                                   std::chrono::steady_clock::duration);
  struct Ticker;
  ProgressReporter() = default;
  std::shared_ptr<SharedProgress> state_;
  std::shared_ptr<Ticker> ticker_;
};

std::unique_ptr<ProgressReporter> start_progress_reporter(
    Runtime& rt, EventSink& app, std::string event, ProgressState initial,
    std::chrono::steady_clock::duration tick = std::chrono::milliseconds(PROGRESS_TICK_MS));

}  // namespace hv

namespace hv::json {
template <>
struct Codec<NullableF32> {
  static Json write(const NullableF32& v);
};
template <>
struct Codec<NullableF64> {
  static Json write(const NullableF64& v);
};
template <>
struct RecordTraits<DownloadProgress> {
  static constexpr std::string_view name = "DownloadProgress";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("totalFiles", &DownloadProgress::total_files),
                                          field("downloadedFiles", &DownloadProgress::downloaded_files),
                                          field("currentFile", &DownloadProgress::current_file),
                                          field("progressPercentage", &DownloadProgress::progress_percentage),
                                          field("downloadSpeed", &DownloadProgress::download_speed),
                                          field("etaSeconds", &DownloadProgress::eta_seconds),
                                          field("completed", &DownloadProgress::completed));
    return f;
  }
};
}  // namespace hv::json
