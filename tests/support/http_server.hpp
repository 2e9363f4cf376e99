#pragma once
// A real HTTP server on 127.0.0.1 with a free port, running on its own thread for a test.
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace hv::test {

class LocalHttpServer {
 public:
  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // Register handlers before start().
  httplib::Server& server() { return *server_; }
  void start();
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "") const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// Raises the listen backlog of the socket listening on `port` in this process.
void widen_backlog(int port);

// A port on 127.0.0.1 that refuses connections (bound once, then released).
int refused_port();

}  // namespace hv::test
