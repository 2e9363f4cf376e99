/*
 * Accepts connections on a loopback socket and gives each one the same canned reply once its
 * request head is complete. One thread polls the sockets together with a pipe, through which the
 * destructor tells it to stop. The heads are the only data shared with the test while the thread
 * runs, so they alone are guarded by the mutex.
 */
#include "support/raw_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace hv::test {

int listen_on_loopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the zeroed address lets the kernel choose a free one, which getsockname then reads
  // back. The checks run in order and stop at the first failure, so a failed socket call does not
  // reach bind.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

RawListener::RawListener(std::string reply, After after) : reply_(std::move(reply)), after_(after) {
  listen_fd_ = listen_on_loopback(port_);
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  // Started last: the thread uses the socket and the pipe at once, and clients can already connect
  // because the socket is listening.
  thread_ = std::thread([this] { run(); });
}

RawListener::~RawListener() {
  char c = 1;
  (void)::write(stop_pipe_[1], &c, 1);
  // Waits for the loop to end, so no descriptor is closed while poll still uses it.
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
}

std::vector<std::string> RawListener::heads() const {
  std::lock_guard lk(mu_);
  return heads_;
}

void RawListener::run() {
  struct Conn {
    int fd;
    std::string head;
    bool answered = false;
  };
  std::vector<Conn> conns;
  while (true) {
    std::vector<pollfd> fds = {{stop_pipe_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) conns.push_back({fd, {}});
    }
    // Entry i stands for conns[i - 2]. Closed connections are marked with -1 and removed after the
    // loop, which keeps that mapping; one accepted in this round is polled in the next.
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Conn& c = conns[i - 2];
      char buf[4096];
      ssize_t n = ::read(c.fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        continue;
      }
      if (c.answered) continue;  // silence: whatever comes now is read and ignored
      c.head.append(buf, static_cast<size_t>(n));
      auto end = c.head.find("\r\n\r\n");
      // A head may arrive in several reads, so the text is kept until the blank line shows up.
      if (end == std::string::npos) continue;
      {
        std::lock_guard lk(mu_);
        // Stored before the reply is sent, so a client that has its answer already finds its head
        // in heads().
        heads_.push_back(c.head.substr(0, end));
      }
      (void)::send(c.fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      c.answered = true;
      if (after_ == After::Close) {
        ::close(c.fd);
        c.fd = -1;
      }
    }
    std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
  }
  for (const auto& c : conns) ::close(c.fd);
}

}  // namespace hv::test
