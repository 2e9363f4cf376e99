#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/temp_names.hpp"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

bool name_taken(std::error_code ec) { return ec == std::errc::file_exists; }

// Creates a new temporary file with `mode` under `tmp` or, when that name is taken, a free name
// after it (never opening what is there, a link included), lets `fill` write it, forces it to
// disk, closes it and renames it onto `path`. The file this call created is removed on any
// failure; nothing else is.
std::error_code replace_via_temp(const fs::path& path, const fs::path& tmp, mode_t mode,
                                 const std::function<std::error_code(int fd)>& fill) {
  int fd = -1;
  fs::path used;
  std::error_code ec = create_under_free_name(
      tmp, used,
      [&](const fs::path& name) {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        return fd < 0 ? last_error() : std::error_code{};
      },
      name_taken);
  if (ec) return ec;
  ec = fill(fd);
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec && std::rename(used.c_str(), path.c_str()) != 0) ec = last_error();
  if (ec) ::unlink(used.c_str());  // best effort; the first error is what counts
  return ec;
}

}  // namespace

fs::path temp_file_beside(const fs::path& path) {
  return path.parent_path() / (path.filename().string() + "." + std::to_string(::getpid()) + ".tmp");
}

std::error_code write_file_via_temp(const fs::path& path, const fs::path& tmp, std::string_view bytes) {
  return replace_via_temp(path, tmp, 0666, [bytes](int fd) { return write_all(fd, bytes.data(), bytes.size()); });
}

std::error_code copy_file_via_temp(const fs::path& from, const fs::path& to, const fs::path& tmp) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return last_error();
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    std::error_code ec = last_error();
    ::close(in);
    return ec;
  }
  const mode_t mode = st.st_mode & 07777;
  std::error_code ec = replace_via_temp(to, tmp, mode, [in, mode](int out) {
    // The creation mode is cut by the umask; the copy gets the source's bits exactly.
    if (::fchmod(out, mode) != 0) return last_error();
    char buf[1 << 16];
    for (;;) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n == 0) return std::error_code{};
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      if (std::error_code w = write_all(out, buf, static_cast<size_t>(n))) return w;
    }
  });
  ::close(in);
  return ec;
}

}  // namespace hv::platform
