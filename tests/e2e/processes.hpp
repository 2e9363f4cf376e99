#pragma once
// Real child processes for the end-to-end tests: the development service, the invoke tool and
// the launcher. Each child leads its own process group, so that ending it also ends what it
// started (a bus daemon, a keyring, the stand-in game).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::e2e {

using namespace std::chrono_literals;

inline std::filesystem::path binary_dir() { return HALVANE_BINARY_DIR; }
inline std::filesystem::path source_dir() { return HALVANE_SOURCE_DIR; }
inline std::filesystem::path dev_service_path() { return HALVANE_DEV_SERVICE; }
// The real game jars the build made for the service's --game-jars; empty when it found no JDK.
inline std::filesystem::path dev_game_jars() {
#ifdef HALVANE_DEV_GAME_JARS
  return HALVANE_DEV_GAME_JARS;
#else
  return {};
#endif
}
inline constexpr const char* kNoGameJars =
    "the build found no JDK 17 for the game jars; scripts/setup.sh installs openjdk-17-jdk-headless";

class Child {
 public:
  // Starts `argv` (argv[0] searched on PATH when it has no "/") with `env` laid over this
  // process's environment (an empty value unsets). Standard output on a pipe; standard input on
  // a pipe when `with_stdin`; standard error appended to `err_file` (or inherited).
  Child(std::vector<std::string> argv, std::map<std::string, std::string> env, std::filesystem::path err_file = {},
        bool with_stdin = false) {
    int out[2], in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (with_stdin && ::pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(out[1], 1);
      if (with_stdin) ::dup2(in[0], 0);
      if (!err_file.empty()) {
        int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) ::dup2(fd, 2);
      }
      // The test runner may block signals; the children must see SIGTERM and SIGINT.
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (auto& [k, v] : env) {
        if (v.empty())
          ::unsetenv(k.c_str());
        else
          ::setenv(k.c_str(), v.c_str(), 1);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(out[1]);
    out_ = out[0];
    if (with_stdin) {
      ::close(in[0]);
      in_ = in[1];
    }
  }
  ~Child() {
    if (in_ >= 0) ::close(in_);
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      if (!exited_) ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  bool write(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(in_, text.data(), text.size());
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  void close_stdin() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // The next whole output line; nothing on time-out or at the end of the output.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || eof_) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[8192];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) {
        eof_ = true;
        continue;
      }
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Signals the child alone (not its group).
  void signal(int sig) { ::kill(pid_, sig); }

  // The exit code once the process has ended (128 + signal when a signal ended it), or nothing
  // when it runs past `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    if (exited_) return code_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
      }
      ::usleep(5000);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  bool exited_ = false, eof_ = false;
  int code_ = -1;
  std::string buf_;
};

// The development service as a child process; base() is the address from its first line.
class DevServiceProcess {
 public:
  explicit DevServiceProcess(std::vector<std::string> options = {}, std::filesystem::path err_file = {}) {
    std::vector<std::string> argv{dev_service_path().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    child_.emplace(std::move(argv), std::map<std::string, std::string>{}, std::move(err_file));
    if (auto line = child_->read_line(10s)) base_ = *line;
  }
  const std::string& base() const { return base_; }
  Child& child() { return *child_; }

 private:
  std::optional<Child> child_;
  std::string base_;
};

}  // namespace hv::e2e
