#pragma once
// A private Wayland compositor for one test: weston's headless backend, with its socket in a
// runtime folder of its own.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "child_process.hpp"
#include "support/env.hpp"

namespace hv::test {

inline bool weston_installed() { return std::system("command -v weston >/dev/null 2>&1") == 0; }

class PrivateWeston {
 public:
  PrivateWeston(int width, int height) {
    ::chmod(runtime_.path().c_str(), 0700);
    weston_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/weston", "--backend=headless-backend.so", "--socket=" + std::string(kSocket),
                                 "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                                 "--idle-time=0"},
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.path().string()}},
        runtime_.path() / "weston.log");
    // Up once its socket takes connections; a weston that ended never will.
    for (int i = 0; i < 400 && !ready_; ++i) {
      ready_ = connects();
      if (!ready_ && weston_->wait_exit(std::chrono::milliseconds(25))) break;
    }
  }
  bool ready() const { return ready_; }
  std::string log() const { return read_file(runtime_.path() / "weston.log"); }
  // What a client needs to reach it.
  std::map<std::string, std::string> env() const {
    return {{"XDG_RUNTIME_DIR", runtime_.path().string()}, {"WAYLAND_DISPLAY", kSocket}, {"GDK_BACKEND", "wayland"},
            {"DISPLAY", ""}};
  }

 private:
  static constexpr const char* kSocket = "halvane-test";
  bool connects() const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    auto path = (runtime_.path() / kSocket).string();
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  TempDir runtime_;
  std::unique_ptr<Child> weston_;
  bool ready_ = false;
};

}  // namespace hv::test
