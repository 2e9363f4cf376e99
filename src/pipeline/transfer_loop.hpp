#pragma once
// The transfer loop of one download_all call: one curl multi handle drives every file's
// attempts, at most 16 holding a permit at once, hands their bytes to partial-file writers,
// checks what arrived, retries with growing waits and waits out a locked destination. The first
// file that fails for good ends the loop.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <curl/curl.h>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "pipeline/file_downloader.hpp"
#include "pipeline/part_file.hpp"
#include "pipeline/progress.hpp"

namespace hv::pipeline {

class TransferLoop {
 public:
  // Takes the multi handle; permits are asked for in list order.
  TransferLoop(Runtime& rt, CURLM* multi, std::vector<DownloadTask> tasks, std::shared_ptr<SharedProgress> progress,
               const DownloaderTuning& tuning, DownloadFileLayer& files);
  // Dropped downloads stop where they stand: no further bytes are read or written.
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // Until every file is in place, or the first failure's text.
  Result<void, std::string> run();

 private:
  using Clock = std::chrono::steady_clock;

  // Interrupts the loop's wait from a writer thread; outlives the loop's multi handle safely.
  struct Waker {
    std::mutex mu;
    CURLM* multi = nullptr;
    void wake();
    void clear();
  };

  struct Job {
    enum class Phase { Queued, Running, Finishing, Renaming, Backoff, Done };
    DownloadTask task;
    uint32_t attempt = 1;
    bool size_counted = false;
    uint64_t attempt_bytes = 0;
    Phase phase = Phase::Queued;
    Clock::time_point wake{};
    uint32_t rename_try = 0;
    // The current attempt.
    CURL* easy = nullptr;
    bool response_seen = false;
    std::optional<uint64_t> expected_size;
    std::optional<std::string> expected_md5;
    std::shared_ptr<PartWriter> writer;
    bool paused = false;  // the writer is behind: curl holds the bytes
    uint64_t received = 0;
    std::optional<AttemptError> pending;  // set by a callback that stopped the transfer
    bool over_size = false;
    Clock::time_point last_activity{};
    char errbuf[CURL_ERROR_SIZE] = {};
    TransferLoop* loop = nullptr;
  };

  void grant();
  void start_attempt(Job& j);
  static size_t on_header(char*, size_t size, size_t count, void* ud);
  static size_t on_body(char* data, size_t size, size_t count, void* ud);
  static size_t body_chunk(char* data, size_t size, size_t count, void* ud);
  bool begin_response(Job& j);
  void drain();
  void on_done(Job& j, CURLcode code);
  void complete_attempt(Job& j);
  void check_finishing();
  void resume_paused();
  void try_rename(Job& j);
  void rename_failed(Job& j, const std::error_code& ec);
  void file_done(Job& j);
  void attempt_failed(Job& j, AttemptError err);
  void wake_sleepers();
  void check_read_timeouts();
  int poll_timeout_ms();
  void detach(Job& j);
  void drop_part(Job& j);
  CURL* take_easy();

  Runtime& rt_;
  CURLM* multi_;
  std::shared_ptr<Waker> waker_ = std::make_shared<Waker>();
  std::shared_ptr<BufferPool> buffers_ = std::make_shared<BufferPool>();
  std::shared_ptr<SharedProgress> progress_;
  DownloaderTuning tuning_;
  DownloadFileLayer& files_;
  std::vector<Job> jobs_;
  std::deque<size_t> waiting_;
  std::vector<Job*> running_;
  std::vector<Job*> sleeping_;
  std::vector<Job*> finishing_;
  uint32_t free_permits_ = MAX_PARALLEL_DOWNLOADS;
  size_t done_ = 0;
  std::optional<std::string> failure_;
  std::vector<CURL*> idle_easy_;
};

}  // namespace hv::pipeline
