#pragma once
// The asynchronous runtime: a worker pool for tasks, a larger pool for blocking work (file
// walks, hashing, process waits), and timers. Commands and background loops run on it.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace hv {

class Runtime {
 public:
  struct Sizes {
    size_t workers = 0;   // 0: max(4, hardware threads)
    size_t blocking = 64;
  };
  Runtime();
  explicit Runtime(Sizes sizes);
  ~Runtime();  // stops both pools after the queued work has run
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a worker thread.
  void spawn(std::function<void()> task) { asio::post(workers_, std::move(task)); }

  // Runs `fn` on the blocking pool; the future carries its result or its exception.
  template <class F>
  auto blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto fut = task->get_future();
    asio::post(blocking_, [task] { (*task)(); });
    return fut;
  }

  // Runs `fn` on the blocking pool without waiting for it.
  void spawn_blocking(std::function<void()> fn) { asio::post(blocking_, std::move(fn)); }

  // The worker pool's executor, for timers.
  asio::thread_pool::executor_type worker_executor() { return workers_.get_executor(); }

  // Waits for queued work and stops the pools (also done by the destructor).
  void shutdown();

 private:
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

// A repeating timer on the runtime: calls `tick` every `period`, the first time at once.
// Missed ticks are either delivered at once one after another (Burst) or skipped (Skip).
class Interval : public std::enable_shared_from_this<Interval> {
 public:
  enum class Missed { Burst, Skip };
  static std::shared_ptr<Interval> start(Runtime& rt, std::chrono::steady_clock::duration period,
                                         Missed missed, std::function<void()> tick);
  // No tick starts after this returns; a tick already running finishes.
  void stop();
  ~Interval();

 private:
  Interval(asio::thread_pool::executor_type ex, std::chrono::steady_clock::duration period, Missed missed,
           std::function<void()> tick);
  void arm();
  void fire();

  asio::steady_timer timer_;
  std::chrono::steady_clock::duration period_;
  Missed missed_;
  std::function<void()> tick_;
  std::chrono::steady_clock::time_point next_;
  std::mutex mu_;
  bool stopped_ = false;
};

}  // namespace hv
