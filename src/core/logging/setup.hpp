#pragma once
// Start-up of logging: the filter, standard output, the daily files in the logs folder, and the
// fallback to standard output alone when the folder or file cannot be set up.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

namespace hv::log {

struct LoggingOptions {
  std::filesystem::path logs_dir;  // app_data_dir()/logs
  std::FILE* console = stdout;     // nullptr: no standard-output layer
  std::function<std::chrono::system_clock::time_point()> clock;  // tests move time
};

inline constexpr const char* kLogFilePrefix = "launcher.log";
inline constexpr size_t kLogFilesKept = 7;

// Runs the logging steps of start-up and logs the set-up event. Returns false when a log
// destination was already installed.
bool init_logging(const LoggingOptions& options);
// The defaults of the real program: app_data_dir()/logs, standard output, the system clock.
bool init_logging();

// Waits until every queued file line is on disk (also run at process exit).
void flush_logs();
// Removes the destination installed by init_logging (tests only).
void shutdown_logging();

// Whether standard output is coloured: unless NO_COLOR is set to a non-empty, valid UTF-8 value.
bool colour_enabled();

}  // namespace hv::log
