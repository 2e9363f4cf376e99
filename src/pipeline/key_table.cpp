#include "pipeline/key_table.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include "pipeline/paths.hpp"

namespace hv {

void PathKeyTable::prepare(size_t n, size_t total_bytes) {
  text_.reset(new char[std::max<size_t>(total_bytes, 1)]);
  views_.resize(n);
  hashes_.resize(n);
  size_t capacity = 16;
  while (capacity < n * 2) capacity *= 2;  // at most half full: short probe runs
  slots_.assign(capacity, 0);
}

void PathKeyTable::place_key(size_t i, std::string_view path) {
  char* out = text_.get() + offsets_[i];
  bool ascii = std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    // The whole key mapping is A-Z to a-z and "\" to "/" there, and the key is as long as the path.
    for (size_t k = 0; k < path.size(); ++k) {
      char c = path[k];
      out[k] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c == '\\' ? '/' : c;
    }
    views_[i] = std::string_view(out, path.size());
  } else {
    std::string key = normalize_rel_path(path);
    if (key.size() <= path.size()) {
      std::memcpy(out, key.data(), key.size());
      views_[i] = std::string_view(out, key.size());
    } else {
      // Some lower-case forms are longer than the capital: such a key has a text of its own.
      auto own = std::make_unique<std::string>(std::move(key));
      views_[i] = *own;
      std::lock_guard lock(long_keys_mutex_);
      long_keys_.push_back(std::move(own));
    }
  }
  hashes_[i] = std::hash<std::string_view>{}(views_[i]);
}

size_t PathKeyTable::lookup(std::string_view key, uint64_t hash) const {
  size_t mask = slots_.size() - 1;
  for (size_t s = hash & mask;; s = (s + 1) & mask) {
    uint32_t slot = slots_[s];
    if (slot == 0) return kNone;
    size_t j = slot - 1;
    if (hashes_[j] == hash && views_[j] == key) return j;
  }
}

size_t PathKeyTable::insert(size_t i) {
  size_t mask = slots_.size() - 1;
  for (size_t s = hashes_[i] & mask;; s = (s + 1) & mask) {
    uint32_t slot = slots_[s];
    if (slot == 0) {
      slots_[s] = static_cast<uint32_t>(i + 1);
      return kNone;
    }
    size_t j = slot - 1;
    if (hashes_[j] == hashes_[i] && views_[j] == views_[i]) return j;
  }
}

size_t PathKeyTable::find(std::string_view key) const { return lookup(key, std::hash<std::string_view>{}(key)); }

}  // namespace hv
