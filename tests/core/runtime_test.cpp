/*
 * Tests the task runtime and the repeating timer built on it, using real sleeps. The bounds on
 * tick counts leave room for scheduling delays, and counters are atomic because tasks run on other
 * threads.
 */
#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hv {
namespace {
using namespace std::chrono_literals;

TEST(RuntimeTest, TasksRunConcurrentlyAndBlockingReturnsFutures) {
  Runtime rt(Runtime::Sizes{2, 4});
  std::atomic<int> running{0}, peak{0};
  std::promise<void> a, b;
  for (auto* p : {&a, &b}) {
    // p is copied because the loop variable changes; the rest is shared by reference, so the test
    // waits on both promises.
    rt.spawn([&, p] {
      int now = ++running;
      // Raises peak to now unless it is already as high; a failed exchange reloads seen and tries
      // again.
      for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
      }
      std::this_thread::sleep_for(50ms);
      --running;
      p->set_value();
    });
  }
  a.get_future().wait();
  b.get_future().wait();
  EXPECT_EQ(peak.load(), 2);

  auto ok = rt.blocking([] { return 41 + 1; });
  EXPECT_EQ(ok.get(), 42);
  auto failed = rt.blocking([]() -> int { throw std::runtime_error("boom"); });
  EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(IntervalTest, FirstTickAtOnceThenEveryPeriod) {
  Runtime rt(Runtime::Sizes{2, 1});
  std::atomic<int> ticks{0};
  auto start = std::chrono::steady_clock::now();
  std::atomic<long long> first_ms{-1};
  // Ticks are due at 0, 40, 80, 120 and 160 ms, so five fit into 190 ms.
  auto iv = Interval::start(rt, 40ms, Interval::Missed::Skip, [&] {
    if (ticks++ == 0)
      first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  });
  std::this_thread::sleep_for(190ms);
  iv->stop();
  int seen = ticks.load();
  EXPECT_LT(first_ms.load(), 20);
  EXPECT_GE(seen, 4);
  EXPECT_LE(seen, 6);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ticks.load(), seen);  // nothing after stop
}

TEST(IntervalTest, MissedTicksBurstOrSkip) {
  for (auto mode : {Interval::Missed::Burst, Interval::Missed::Skip}) {
    Runtime rt(Runtime::Sizes{1, 1});
    std::atomic<int> ticks{0};
    // The second tick takes three periods: Burst catches up, Skip does not.
    auto iv = Interval::start(rt, 30ms, mode, [&] {
      // Seven ticks fall due within 200 ms. Those at 60, 90 and 120 ms are missed during the
      // sleep: Burst makes them up, Skip ends near four.
      if (ticks++ == 1) std::this_thread::sleep_for(100ms);
    });
    std::this_thread::sleep_for(200ms);
    iv->stop();
    if (mode == Interval::Missed::Burst)
      EXPECT_GE(ticks.load(), 6);
    else
      EXPECT_LE(ticks.load(), 5);
  }
}

}  // namespace
}  // namespace hv
