#pragma once
// The parallel file downloader: fetches a list of files into their places, up to 16 at once,
// each through a partial file that is verified (length, MD5 where known) before it is moved
// into place, with up to 5 attempts per file. Progress goes to the page under the caller's
// event name.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/event_sink.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "pipeline/attempt_errors.hpp"
#include "pipeline/local_file.hpp"

namespace hv {

inline constexpr uint32_t MAX_PARALLEL_DOWNLOADS = 16;
inline constexpr uint32_t MAX_DOWNLOAD_ATTEMPTS = 5;
inline constexpr uint64_t RETRY_BASE_DELAY_MS = 250;
inline constexpr uint32_t RENAME_ATTEMPTS = 5;
inline constexpr size_t WRITE_BUFFER_BYTES = 262144;

// One file to fetch.
struct DownloadTask {
  std::optional<uint64_t> size;  // the list's size, when it gives one
  std::string path;              // relative to the game folder, "/"-separated; shown and logged
  std::string url;
  std::filesystem::path dest;
  std::optional<std::string> md5;  // 32 lower-case hex digits, when known
};

// The file operations whose failures cannot be had for real on Linux (a locked destination, a
// full disk); tests substitute them.
class DownloadFileLayer {
 public:
  virtual ~DownloadFileLayer() = default;
  virtual std::error_code write(int fd, const char* data, size_t size);
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to);
};

// Time constants and seams of one call; the defaults are the product's.
struct DownloaderTuning {
  std::chrono::milliseconds retry_base_delay{RETRY_BASE_DELAY_MS};
  std::chrono::milliseconds rename_step{100};
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds read_timeout{120000};  // without any data; no limit on a whole transfer
  std::chrono::milliseconds progress_tick{100};
  DownloadFileLayer* files = nullptr;  // null: the real file system
};

// Downloads every task; the first file that fails ends the call with its message. Runs its one
// transfer loop on the runtime's blocking pool and waits for it. An empty list sends no event.
Result<void, std::string> download_all(Runtime& rt, EventSink& app, std::vector<DownloadTask> tasks,
                                       std::string_view event, const DownloaderTuning& tuning = {});

// "<dest>.part" beside the destination.
std::filesystem::path part_path(const std::filesystem::path& dest);

}  // namespace hv
