#pragma once
// A polling file-system watcher: it rescans the watched tree at a fixed interval and reports
// created, modified and removed entries. No change notifications of the system are used, so it
// sees every file system alike. Contents are not compared: a change is a new size or write time.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace hv::launcher {

struct WatchEvent {
  enum class Kind { Created, Modified, Removed };
  Kind kind;
  std::vector<std::filesystem::path> paths;
};
struct WatchError {
  std::string message;
};
using WatchResult = std::variant<WatchEvent, WatchError>;

class PollWatcher {
 public:
  using Handler = std::function<void(WatchResult)>;

  // `thread_name` names the polling thread.
  static Result<std::unique_ptr<PollWatcher>, std::string> create(Handler handler, std::chrono::milliseconds interval,
                                                                  std::string thread_name = "fs-poll");
  ~PollWatcher();  // stops polling and joins the thread
  PollWatcher(const PollWatcher&) = delete;
  PollWatcher& operator=(const PollWatcher&) = delete;

  // Takes the first scan of `root` and starts polling it. Fails when `root` cannot be read.
  Result<void, std::string> watch(const std::filesystem::path& root, bool recursive);

 private:
  struct Entry {
    bool is_dir = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type mtime{};
    bool operator==(const Entry&) const = default;
  };
  using Scan = std::map<std::filesystem::path, Entry>;

  PollWatcher(Handler handler, std::chrono::milliseconds interval, std::string thread_name);
  Result<Scan, std::string> scan() const;
  void poll_loop();
  void report(const Scan& before, const Scan& after);

  Handler handler_;
  std::chrono::milliseconds interval_;
  std::string thread_name_;
  std::filesystem::path root_;
  bool recursive_ = true;
  Scan last_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace hv::launcher
