#pragma once
// Starting and supervising a child process. The handle is a process file descriptor, so
// duplicating, terminating and waiting always address the same process, never a reused pid.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace hv::platform {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// How a process ended: its exit code, or none when a signal ended it.
struct ProcessExit {
  std::optional<int> code;
};

// A handle to one process (a pidfd). Errors are the system's description of the failure.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  // `leads_group`: the process leads a process group of its own, which ends with it (see wait).
  ProcessHandle(UniqueFd pidfd, uint32_t pid, bool leads_group = false)
      : fd_(std::move(pidfd)), pid_(pid), leads_group_(leads_group) {}

  bool valid() const { return fd_.valid(); }
  uint32_t pid() const { return pid_; }
  // Readable once the process has ended, for a poll beside other descriptors.
  int ended_fd() const { return fd_.get(); }

  // A second handle to the same process, not inherited by children.
  Result<ProcessHandle, std::string> duplicate() const;
  // Ends the process at once. Windows' TerminateProcess(code) has no exit code to pass here:
  // the process is killed (SIGKILL) and `exit_code` is not seen by anyone.
  Result<void, std::string> terminate(int exit_code) const;
  // Waits up to `timeout` for the process to end without collecting it; true when it has ended.
  Result<bool, std::string> wait_for(std::chrono::milliseconds timeout) const;
  // Waits without limit and collects the exit status. Only the process's owner calls this. A
  // group leader's group is ended (SIGKILL) once the leader has ended, before it is collected, so
  // what the process started does not outlive it and its id is not reused in between.
  Result<ProcessExit, std::string> wait() const;
  void close() { fd_.reset(); }

 private:
  UniqueFd fd_;
  uint32_t pid_ = 0;
  bool leads_group_ = false;
};

// A started child: its handle and the read ends of its output pipes (absent when inherited).
struct ChildProcess {
  ProcessHandle handle;
  std::optional<UniqueFd> stdout_pipe;
  std::optional<UniqueFd> stderr_pipe;
  uint32_t id() const { return handle.pid(); }
};

struct ProcessSpec {
  // A bare name ("java") is looked up on PATH; any other path is used as it is.
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_dir;
  // True: the child shares the launcher's standard streams (and console). False: standard output
  // and error are pipes; standard input is inherited.
  bool inherit_output = false;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program with the environment of this process, in a process group of its own
  // where the platform has them (see ProcessHandle::wait), and with a UTF-8 character set where
  // this process's locale has another one. The error is the system's text.
  virtual Result<ChildProcess, std::string> start(const ProcessSpec& spec) = 0;
};

// The real launcher of this platform.
ProcessLauncher& system_process_launcher();

}  // namespace hv::platform
