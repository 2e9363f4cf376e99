// The presence transport over a Unix stream socket. The socket is non-blocking and every wait
// goes through poll(2) with the caller's deadline, so a peer that stops answering cannot hold
// the presence thread.
#include "platform/presence_pipe.hpp"
#include "core/error_text.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hv::platform {
namespace {
namespace fs = std::filesystem;

// Milliseconds left until `deadline` for poll(2), at least 0.
int remaining_ms(PresenceDeadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A remainder under one millisecond truncates to 0 here, so poll then checks once without
  // blocking; 2.7 ms truncates to 2 and is passed on as 3.
  if (left.count() <= 0) return 0;
  // Round up so a poll never ends a hair before the deadline and then spins.
  return static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
}

// Waits for `events` on fd; an empty string when ready, else the failure.
std::string wait_for(int fd, short events, PresenceDeadline deadline, const char* what) {
  for (;;) {
    pollfd p{fd, events, 0};
    // Worked out again on each pass, so a wait interrupted by signals does not start its full time
    // over.
    int ms = remaining_ms(deadline);
    int n = ::poll(&p, 1, ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error_text(errno);
    }
    if (n == 0) return std::string("timed out ") + what;
    // Readiness includes POLLERR and POLLHUP, since revents is not looked at; the caller's next
    // send or recv brings out the actual error.
    return {};
  }
}

// Owns the descriptor, with -1 meaning closed. A failed read or write does not close it, and the
// stream may then stand in the middle of a message.
class UnixPresencePipe : public PresencePipe {
 public:
  explicit UnixPresencePipe(int fd) : fd_(fd) {}
  ~UnixPresencePipe() override { close(); }

  // Sends first and polls only when the socket buffer is full, so the deadline counts only once a
  // send would block. On failure, part of the bytes may already have gone out.
  Result<void, std::string> write_all(std::string_view bytes, PresenceDeadline deadline) override {
    if (fd_ < 0) return fail(std::string("connection is closed"));
    size_t done = 0;
    while (done < bytes.size()) {
      // Without MSG_NOSIGNAL, a peer that has gone would raise SIGPIPE, which ends the process by
      // default, instead of returning EPIPE.
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n >= 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(system_error_text(errno));
      if (auto err = wait_for(fd_, POLLOUT, deadline, "writing to the connection"); !err.empty())
        return fail(std::move(err));
    }
    return {};
  }

  // Gathers partial reads: for a count of 8, recv may give 3 bytes and then 5. Bytes taken before
  // a failure are dropped with the buffer.
  Result<std::string, std::string> read_exact(size_t count, PresenceDeadline deadline) override {
    if (fd_ < 0) return fail(std::string("connection is closed"));
    std::string out(count, '\0');
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::recv(fd_, out.data() + done, count - done, 0);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      // The loop always asks for at least one byte, so 0 can only mean end of stream.
      if (n == 0) return fail(std::string("connection closed by peer"));
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(system_error_text(errno));
      if (auto err = wait_for(fd_, POLLIN, deadline, "waiting for an answer"); !err.empty())
        return fail(std::move(err));
    }
    return out;
  }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

}  // namespace

std::vector<fs::path> presence_endpoint_dirs() {
  fs::path base = "/tmp";
  // The first variable that is set and not empty wins, even if its folder does not exist.
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      base = v;
      break;
    }
  }
  return {base, base / "snap.discord", base / "app" / "com.discordapp.Discord"};
}

Result<std::unique_ptr<PresencePipe>, std::string> open_presence_pipe(const std::vector<fs::path>& dirs) {
  std::string last_error;  // the last failure other than "no such endpoint"
  for (const auto& dir : dirs) {
    for (int i = 0; i < 10; ++i) {
      std::string path = (dir / ("discord-ipc-" + std::to_string(i))).string();
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 characters pass and
      // 108 do not.
      if (path.size() >= sizeof(addr.sun_path)) {
        last_error = path + ": path too long for a socket";
        continue;
      }
      std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) return fail(system_error_text(errno));
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0)
        return std::unique_ptr<PresencePipe>(std::make_unique<UnixPresencePipe>(fd));
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      if (err != ENOENT) last_error = path + ": " + system_error_text(err);
    }
  }
  if (!last_error.empty()) return fail(std::move(last_error));
  std::string where;
  for (const auto& dir : dirs) where += (where.empty() ? "" : ", ") + dir.string();
  return fail("no discord-ipc socket in " + where);
}

int64_t own_process_id() { return static_cast<int64_t>(::getpid()); }

}  // namespace hv::platform
