#pragma once
// Hands log lines to one writer thread through a bounded queue, so no caller waits for the disk.
// While the queue is full, new lines are dropped.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/logging/daily_file.hpp"

namespace hv::log {

class BackgroundWriter {
 public:
  static constexpr size_t kQueueLines = 128000;

  BackgroundWriter(std::unique_ptr<DailyFile> file, size_t capacity = kQueueLines);
  // Writes what is queued, then stops the thread.
  ~BackgroundWriter();

  // False when the line was dropped because the queue is full.
  bool push(std::chrono::system_clock::time_point time, std::string line);
  // Waits until every queued line is written and flushed.
  void drain();

 private:
  void run();

  std::unique_ptr<DailyFile> file_;
  size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::pair<std::chrono::system_clock::time_point, std::string>> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace hv::log
