// write_file_atomic: a new file is complete on disk before it replaces the old one, so a
// failure at any step leaves the old file as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "config/settings.hpp"

namespace hv {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

Result<void, std::error_code> write_and_sync(const std::filesystem::path& tmp, std::string_view bytes) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_error());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = last_error();
      ::close(fd);
      return fail(ec);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    auto ec = last_error();
    ::close(fd);
    return fail(ec);
  }
  if (::close(fd) != 0) return fail(last_error());
  return {};
}

}  // namespace

std::filesystem::path atomic_temp_path(const std::filesystem::path& path) {
  auto p = path;
  p.replace_extension("json." + std::to_string(::getpid()) + ".tmp");
  return p;
}

Result<void, std::error_code> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(ec);
  }
  const auto tmp = atomic_temp_path(path);
  auto written = write_and_sync(tmp, bytes);
  if (written && std::rename(tmp.c_str(), path.c_str()) == 0) return {};
  std::error_code first = written ? last_error() : written.error();
  ::unlink(tmp.c_str());  // best effort; the first error is what counts
  return fail(first);
}

}  // namespace hv
