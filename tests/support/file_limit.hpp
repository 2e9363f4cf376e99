#pragma once
// Test helpers for descriptor use: a lowered limit of open files, as many desktops start programs
// with, and the descriptors the process holds.
#include <sys/resource.h>

#include <optional>
#include <set>

namespace hv::test {

// Lowers this process's soft limit of open files for the guard's lifetime.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t soft);
  ~OpenFileLimit();
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  rlimit old_{};
};

// The numbers of the descriptors this process has open; none when the process has no descriptor
// left to look with.
std::optional<std::set<int>> open_descriptors();

}  // namespace hv::test
