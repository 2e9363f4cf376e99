/*
 * Lowers the soft descriptor limit for a scope and lists the descriptors in use by reading
 * /proc/self/fd.
 */
#include "support/file_limit.hpp"

#include <dirent.h>

#include <cstdlib>
#include <string>

namespace hv::test {

OpenFileLimit::OpenFileLimit(rlim_t soft) {
  if (::getrlimit(RLIMIT_NOFILE, &old_) != 0) std::abort();
  // The hard limit is kept, so the destructor can raise the soft one again without privileges.
  rlimit lowered = old_;
  lowered.rlim_cur = soft;
  if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) std::abort();
}

OpenFileLimit::~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }

std::optional<std::set<int>> open_descriptors() {
  std::set<int> out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    int fd = std::stoi(name);
    // Reading the folder takes a descriptor itself, which is closed before the caller sees the
    // set.
    if (fd != own) out.insert(fd);
  }
  ::closedir(dir);
  return out;
}

}  // namespace hv::test
