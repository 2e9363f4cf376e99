#pragma once
// An HTTP/1.1 server on 127.0.0.1 that keeps every connection open and answers the requests on
// it in arrival order with fixed replies (the last one repeated). The test can write bytes that
// no request asked for on the connection of the latest request.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hv::test {

class KeptAliveServer {
 public:
  explicit KeptAliveServer(std::vector<std::string> replies);
  ~KeptAliveServer();
  KeptAliveServer(const KeptAliveServer&) = delete;
  KeptAliveServer& operator=(const KeptAliveServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Sent whole into the connection before this returns; false when there is no connection.
  bool send_unasked(const std::string& bytes);
  int connections() const;

 private:
  struct Conn {
    int fd;
    std::string in;
  };
  void run();

  std::vector<std::string> replies_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Conn> conns_;
  size_t answered_ = 0;
  int accepted_ = 0;
  int latest_fd_ = -1;
};

}  // namespace hv::test
