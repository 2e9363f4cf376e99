/*
 * Reads a file in chunks of up to 64 KiB and reports the outcome as a value. On success `ec` is
 * left as it was, so callers must go by the returned outcome.
 */
#include "core/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace hv {

ReadOutcome read_whole_file(const std::filesystem::path& path, std::string& out, std::error_code& ec) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ec = std::error_code(errno, std::generic_category());
    return errno == ENOENT || errno == ENOTDIR ? ReadOutcome::Missing : ReadOutcome::Failed;
  }
  // Cleared only once the file is open: a failed open leaves `out` untouched, a failed read leaves
  // the part read so far.
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = std::error_code(errno, std::generic_category());
      ::close(fd);
      return ReadOutcome::Failed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadOutcome::Ok;
}

}  // namespace hv
