#pragma once
// Log files named <prefix>.YYYY-MM-DD by the UTC day of each line; a new file with the first line
// of a new day, and the oldest files beyond `max_files` removed whenever a file is started.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace hv::log {

class DailyFile {
 public:
  DailyFile(std::filesystem::path folder, std::string prefix, size_t max_files);
  ~DailyFile();
  DailyFile(const DailyFile&) = delete;
  DailyFile& operator=(const DailyFile&) = delete;

  // Opens today's file; fails when the file cannot be created.
  std::error_code open(std::chrono::system_clock::time_point now);
  // Appends one line (a line break is added), switching files when the day changed.
  void write_line(std::chrono::system_clock::time_point time, const std::string& line);
  void flush();

 private:
  std::error_code open_for(const std::string& date);
  void prune();

  std::filesystem::path folder_;
  std::string prefix_;
  size_t max_files_;
  std::string current_date_;
  std::FILE* file_ = nullptr;
};

}  // namespace hv::log
