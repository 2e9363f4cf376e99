#pragma once
// Sharing a long run of independent steps among a few threads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace hv {

// How a run is shared: a thread beyond the first is started for each `per_thread` steps, and a
// thread takes `batch` steps at a time.
struct ParallelGrain {
  size_t per_thread = 1024;
  size_t batch = 128;
};
// For steps that each take long (hashing a whole file): any two are worth two threads.
inline constexpr ParallelGrain kLongSteps{1, 1};

// Runs fn(i) for every i below n; a large n is shared among a few threads. For the pure or
// independent per-entry steps (placing a path, one metadata read, one path key); fn must not log.
template <class F>
void for_each_index(size_t n, const F& fn, ParallelGrain grain = {}) {
  const size_t kBatch = grain.batch;
  size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, n / grain.per_thread});
  if (threads <= 1) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t from; (from = next.fetch_add(kBatch)) < n;)
      for (size_t i = from; i < std::min(from + kBatch, n); ++i) fn(i);
  };
  std::vector<std::thread> pool;
  try {
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one share the rest.
  }
  worker();
  for (auto& t : pool) t.join();
}

}  // namespace hv
