/*
 * One thread takes the whole queue at once and writes it to the file, while push only appends. The
 * queue, stop_ and busy_ change under one mutex, on which both condition variables wait.
 */
#include "core/logging/background_writer.hpp"

namespace hv::log {

BackgroundWriter::BackgroundWriter(std::unique_ptr<DailyFile> file, size_t capacity)
    : file_(std::move(file)), capacity_(capacity), thread_([this] { run(); }) {}

BackgroundWriter::~BackgroundWriter() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool BackgroundWriter::push(std::chrono::system_clock::time_point time, std::string line) {
  {
    std::lock_guard lk(mu_);
    if (queue_.size() >= capacity_) return false;
    queue_.emplace_back(time, std::move(line));
  }
  cv_.notify_one();
  return true;
}

void BackgroundWriter::drain() {
  std::unique_lock lk(mu_);
  idle_cv_.wait(lk, [this] { return queue_.empty() && !busy_; });
}

void BackgroundWriter::run() {
  std::unique_lock lk(mu_);
  while (true) {
    cv_.wait(lk, [this] { return stop_ || !queue_.empty(); });
    // Stopping waits for an empty queue, so lines pushed before stop_ are still written.
    if (queue_.empty() && stop_) break;
    auto batch = std::move(queue_);
    queue_.clear();
    // The queue is already empty while the batch is unwritten; busy_ keeps drain waiting.
    busy_ = true;
    lk.unlock();
    for (auto& [time, line] : batch) file_->write_line(time, line);
    file_->flush();
    lk.lock();
    busy_ = false;
    if (queue_.empty()) idle_cv_.notify_all();
  }
  busy_ = false;
  idle_cv_.notify_all();
}

}  // namespace hv::log
