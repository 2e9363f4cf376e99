#pragma once
// A TCP listener on 127.0.0.1 for answers that an HTTP server library does not give: each
// connection's request head is read, a fixed reply is written, and the connection is then held
// open in silence (until the listener stops) or closed. A proxy that accepts CONNECT and then
// goes quiet is one reply away.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv::test {

// A socket listening on 127.0.0.1 on a free port, which it stores in `port`; throws when there
// is none.
int listen_on_loopback(int& port);

class RawListener {
 public:
  enum class After { Silent, Close };

  RawListener(std::string reply, After after);
  ~RawListener();
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  int port() const { return port_; }
  // The request heads received so far (up to and without the blank line).
  std::vector<std::string> heads() const;

 private:
  void run();

  std::string reply_;
  After after_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
};

}  // namespace hv::test
