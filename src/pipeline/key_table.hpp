#pragma once
// The path keys of a whole list at once: one text buffer holds them all and a flat hash table
// holds their positions, so a list of 100 000 paths costs a handful of allocations instead of
// several per entry. Used by the plan's duplicate check and by the removal step's look-ups.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/parallel_for.hpp"

namespace hv {

class PathKeyTable {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The keys of path_of(0) .. path_of(n - 1), worked out on a few threads.
  template <class PathOf>
  PathKeyTable(size_t n, const PathOf& path_of);

  size_t size() const { return views_.size(); }
  std::string_view key(size_t i) const { return views_[i]; }

  // Adds entry i to the table unless an entry of the same key is there: then that entry's index.
  size_t insert(size_t i);
  // The index of an added entry with this key, or kNone.
  size_t find(std::string_view key) const;
  size_t find_key_of(const PathKeyTable& other, size_t i) const { return lookup(other.views_[i], other.hashes_[i]); }

 private:
  void prepare(size_t n, size_t total_bytes);
  // Writes the key of entry i at its place in the buffer (a longer key goes to a text of its own).
  void place_key(size_t i, std::string_view path);
  size_t lookup(std::string_view key, uint64_t hash) const;

  std::vector<size_t> offsets_;
  std::unique_ptr<char[]> text_;
  std::vector<std::string_view> views_;
  std::vector<uint64_t> hashes_;
  std::vector<uint32_t> slots_;  // entry index + 1; 0 is a free slot
  std::mutex long_keys_mutex_;
  std::vector<std::unique_ptr<std::string>> long_keys_;
};

template <class PathOf>
PathKeyTable::PathKeyTable(size_t n, const PathOf& path_of) {
  size_t total = 0;
  offsets_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    offsets_[i] = total;
    total += std::string_view(path_of(i)).size();
  }
  prepare(n, total);
  for_each_index(n, [&](size_t i) { place_key(i, path_of(i)); });
}

}  // namespace hv
