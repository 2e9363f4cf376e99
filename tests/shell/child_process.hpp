#pragma once
// Real child processes for the shell tests: the probe launcher with its standard output on a
// pipe, and a private X server of a chosen size.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hv::test {

inline std::filesystem::path probe_path() { return std::filesystem::path(HALVANE_BINARY_DIR) / "tests/shell/halvane_shell_probe"; }

class Child {
 public:
  // Starts `argv` with `env` added to this process's environment; standard output on a pipe,
  // standard error into `err_file` (or inherited).
  Child(std::vector<std::string> argv, std::map<std::string, std::string> env, std::filesystem::path err_file = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      if (!err_file.empty()) {
        int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) ::dup2(fd, 2);
      }
      for (auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The next output line containing `needle`, skipping others; nothing on time-out or end.
  std::optional<std::string> wait_line(std::string_view needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      for (auto nl = buf_.find('\n'); nl != std::string::npos; nl = buf_.find('\n')) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (line.find(needle) != std::string::npos) return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Waits until each of `needles` has shown up in some output line, in whatever order the lines
  // come (the log is written by a thread of its own); the needles not seen on time-out or end.
  std::vector<std::string> wait_all(std::vector<std::string> needles, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!needles.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto line = wait_line("", std::max(left, std::chrono::milliseconds(0)));
      if (!line) break;
      std::erase_if(needles, [&](const std::string& n) { return line->find(n) != std::string::npos; });
    }
    return needles;
  }

  // The exit code once the process has ended, or nothing when it runs past `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(5000);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
  std::string buf_;
};

// A private X server with one screen of the given size; DISPLAY for its clients. The display
// number is picked at random among free ones: X clients try the abstract socket first, which
// other X servers on the machine may hold even when this file system has no lock for them.
class PrivateXServer {
 public:
  PrivateXServer(int width, int height) {
    std::srand(static_cast<unsigned>(::getpid() ^ std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
      int n = 300 + std::rand() % 600;
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") || connects(n, true)) continue;
      pid_ = ::fork();
      if (pid_ == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        auto screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        auto name = ":" + std::to_string(n);
        ::execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
      }
      for (int i = 0; i < 200; ++i) {
        if (connects(n, true) && connects(n, false)) {
          display_ = ":" + std::to_string(n);
          break;
        }
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          break;
        }
        ::usleep(25000);
      }
      if (display_.empty() && pid_ > 0) stop();
    }
  }
  ~PrivateXServer() { stop(); }
  const std::string& display() const { return display_; }

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  static bool connects(int n, bool abstract) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    auto path = "/tmp/.X11-unix/X" + std::to_string(n);
    socklen_t len = sizeof addr;
    if (abstract) {
      std::memcpy(addr.sun_path + 1, path.data(), path.size());
      len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    } else {
      std::memcpy(addr.sun_path, path.data(), path.size());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    ::close(fd);
    return ok;
  }

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace hv::test
