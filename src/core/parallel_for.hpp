#pragma once
// Sharing a long run of independent steps among a few threads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace hv {

// Runs fn(i) for every i below n; a large n is shared among a few threads. For the pure or
// independent per-entry steps (placing a path, one metadata read, one path key); fn must not log.
template <class F>
void for_each_index(size_t n, const F& fn) {
  constexpr size_t kPerThread = 1024;
  constexpr size_t kBatch = 128;
  size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, n / kPerThread});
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
