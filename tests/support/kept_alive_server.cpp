/*
 * Serves its connections from a single thread that polls a stop pipe, the listening socket and the
 * open connections. Bytes collect per connection until a blank line ends a request, which is
 * answered with the next reply of a sequence shared by the connections. The mutex covers what the
 * test's thread also touches: the counter and the descriptor of the latest answered request.
 */
#include "support/kept_alive_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "support/raw_listener.hpp"

namespace hv::test {

KeptAliveServer::KeptAliveServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
  listen_fd_ = listen_on_loopback(port_);
  if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  thread_ = std::thread([this] { run(); });
}

KeptAliveServer::~KeptAliveServer() {
  char c = 1;
  (void)::write(stop_[1], &c, 1);
  // The thread must be gone before the descriptors are closed, since it uses them until it sees
  // the byte in the pipe.
  thread_.join();
  for (const auto& c : conns_) ::close(c.fd);
  ::close(listen_fd_);
  ::close(stop_[0]);
  ::close(stop_[1]);
}

bool KeptAliveServer::send_unasked(const std::string& bytes) {
  std::lock_guard lock(mu_);
  return latest_fd_ >= 0 &&
         ::send(latest_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

int KeptAliveServer::connections() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

void KeptAliveServer::run() {
  for (;;) {
    std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& c : conns_) fds.push_back({c.fd, POLLIN, 0});
    // Waiting happens before the lock is taken, so an idle server does not block the test's calls.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) return;
    std::lock_guard lock(mu_);
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        conns_.push_back({fd, {}});
        ++accepted_;
      }
    }
    // fds was built before the accept, so entry i still belongs to conns_[i - 2]; a connection
    // just added waits for the next round.
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Conn& c = conns_[i - 2];
      char buf[4096];
      ssize_t n = ::read(c.fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(c.fd);
        if (latest_fd_ == c.fd) latest_fd_ = -1;
        // Only marked here: erasing inside the loop would shift the indices that fds relies on.
        c.fd = -1;
        continue;
      }
      c.in.append(buf, static_cast<size_t>(n));
      // One read can bring several requests, or part of one; each complete head gets its reply and
      // the rest stays in the buffer.
      for (size_t end; (end = c.in.find("\r\n\r\n")) != std::string::npos;) {
        c.in.erase(0, end + 4);  // requests without a body
        // With two replies the indices run 0, 1, 1 and so on. The list must not be empty, or
        // size() - 1 would wrap around.
        const std::string& reply = replies_[std::min(answered_++, replies_.size() - 1)];
        (void)::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        latest_fd_ = c.fd;
      }
    }
    std::erase_if(conns_, [](const Conn& c) { return c.fd < 0; });
  }
}

}  // namespace hv::test
