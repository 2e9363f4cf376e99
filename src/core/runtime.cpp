/*
 * Owns two thread pools and runs periodic ticks on the worker pool. An interval waits for its
 * deadline, runs the tick, moves the deadline on and only then waits again, so its ticks do not
 * overlap. The pending wait holds a shared_ptr to the interval, which keeps it alive without its
 * creator until it is stopped.
 */
#include "core/runtime.hpp"

#include <algorithm>
#include <thread>

namespace hv {
namespace {
size_t worker_count(size_t asked) {
  if (asked != 0) return asked;
  // hardware_concurrency may return 0 when the count is unknown; the minimum of four covers that
  // too.
  return std::max<size_t>(4, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime() : Runtime(Sizes{}) {}
Runtime::Runtime(Sizes sizes) : workers_(worker_count(sizes.workers)), blocking_(std::max<size_t>(1, sizes.blocking)) {}
Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  workers_.join();
  blocking_.join();
}

std::shared_ptr<Interval> Interval::start(Runtime& rt, std::chrono::steady_clock::duration period, Missed missed,
                                          std::function<void()> tick) {
  std::shared_ptr<Interval> iv(new Interval(rt.worker_executor(), period, missed, std::move(tick)));
  // The first deadline is now, so the first tick does not wait for a period.
  iv->next_ = std::chrono::steady_clock::now();
  iv->arm();
  return iv;
}

Interval::Interval(asio::thread_pool::executor_type ex, std::chrono::steady_clock::duration period, Missed missed,
                   std::function<void()> tick)
    : timer_(ex), period_(period), missed_(missed), tick_(std::move(tick)) {}

Interval::~Interval() = default;

void Interval::stop() {
  std::lock_guard lk(mu_);
  stopped_ = true;
  timer_.cancel();
}

void Interval::arm() {
  std::lock_guard lk(mu_);
  if (stopped_) return;
  timer_.expires_at(next_);
  timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (!ec) self->fire();
  });
}

void Interval::fire() {
  {
    std::lock_guard lk(mu_);
    if (stopped_) return;
  }
  // Run without the lock, so the tick may call stop() itself; arm() then sees stopped_ and starts
  // no new wait.
  tick_();
  auto now = std::chrono::steady_clock::now();
  // Counted from the old deadline, not from now, so a slow tick does not shift the schedule.
  // Without Skip, overdue ticks run back to back until caught up.
  next_ += period_;
  if (missed_ == Missed::Skip && next_ <= now) {
    // Skip the ticks that were missed: the next one is the first deadline still ahead.
    auto behind = (now - next_) / period_ + 1;
    // With a period of 10 ms and a deadline 25 ms past, behind is 2 + 1 = 3, and the deadline
    // lands 5 ms ahead.
    next_ += behind * period_;
  }
  arm();
}

}  // namespace hv
