// POSIX process layer: posix_spawn with pipes, and a pidfd (pidfd_open) as the process handle.
// The pidfd is opened right after the spawn; nothing in this program reaps children it did not
// start, so the pid cannot be reused in between.
#include "platform/process.hpp"
#include "platform/posix/child_environment.hpp"
#include "core/error_text.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
// glibc 2.36's header lacks the C linkage block.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace hv::platform {
namespace {

std::string errno_text(int err) { return system_error_text(err) + " (os error " + std::to_string(err) + ")"; }

// Linux, unlike Windows, needs the execute bit: a bundled runtime unpacked from the file list has
// none. Add it wherever the file is readable.
void ensure_executable(const std::filesystem::path& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return;
  mode_t add = S_IXUSR;
  if (st.st_mode & S_IRGRP) add |= S_IXGRP;
  if (st.st_mode & S_IROTH) add |= S_IXOTH;
  ::chmod(program.c_str(), st.st_mode | add);
}

class PosixProcessLauncher : public ProcessLauncher {
 public:
  Result<ChildProcess, std::string> start(const ProcessSpec& spec) override {
    bool bare = !spec.program.has_parent_path();
    // The child changes folder before exec, so a relative program path is fixed here first.
    std::filesystem::path program = spec.program;
    if (!bare) {
      std::error_code ec;
      program = std::filesystem::absolute(spec.program, ec);
      if (ec) return fail(errno_text(ec.value()));  // no current folder to resolve it against
    }
    if (!bare) ensure_executable(program);

    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (!spec.inherit_output) {
      if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(errno_text(errno));
      if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return fail(errno_text(e));
      }
    }
    UniqueFd out_r(out_pipe[0]), out_w(out_pipe[1]), err_r(err_pipe[0]), err_w(err_pipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!spec.inherit_output) {
      posix_spawn_file_actions_adddup2(&actions, out_w.get(), STDOUT_FILENO);
      posix_spawn_file_actions_adddup2(&actions, err_w.get(), STDERR_FILENO);
    }
    if (!spec.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.working_dir.c_str());
    // The game gets its three standard streams and nothing else the launcher has open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> argv_store;
    argv_store.push_back(program.string());
    argv_store.insert(argv_store.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    // A group of its own, ended with it: whatever the game starts cannot hold its output pipes
    // (and the threads reading them) open after it has gone.
    posix_spawnattr_t attrs;
    posix_spawnattr_init(&attrs);
    posix_spawnattr_setflags(&attrs, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attrs, 0);

    std::vector<std::string> env_store;
    for (char** e = environ; *e != nullptr; ++e) env_store.emplace_back(*e);
    env_store = posix::child_environment(env_store);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = bare ? ::posix_spawnp(&pid, program.c_str(), &actions, &attrs, argv.data(), envp.data())
                  : ::posix_spawn(&pid, program.c_str(), &actions, &attrs, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attrs);
    if (rc != 0) return fail(errno_text(rc));

    int pidfd = ::pidfd_open(pid, 0);
    if (pidfd < 0) {
      int e = errno;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return fail(errno_text(e));
    }
    ChildProcess child{ProcessHandle(UniqueFd(pidfd), static_cast<uint32_t>(pid), true), std::nullopt, std::nullopt};
    if (!spec.inherit_output) {
      child.stdout_pipe = std::move(out_r);
      child.stderr_pipe = std::move(err_r);
    }
    return child;  // the write ends close here, so the pipes end with the child
  }
};

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<ProcessHandle, std::string> ProcessHandle::duplicate() const {
  int fd = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(errno_text(errno));
  return ProcessHandle(UniqueFd(fd), pid_, leads_group_);
}

Result<void, std::string> ProcessHandle::terminate(int /*exit_code*/) const {
  if (::pidfd_send_signal(fd_.get(), SIGKILL, nullptr, 0) != 0) return fail(errno_text(errno));
  return {};
}

Result<bool, std::string> ProcessHandle::wait_for(std::chrono::milliseconds timeout) const {
  // A pidfd becomes readable when its process has ended.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_.get(), POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return fail(errno_text(errno));
  }
}

Result<ProcessExit, std::string> ProcessHandle::wait() const {
  siginfo_t info{};
  if (leads_group_) {
    // The ended leader stays uncollected while its group is ended, so the group's id still
    // names this group and no other.
    while (::waitid(P_PIDFD, static_cast<id_t>(fd_.get()), &info, WEXITED | WNOWAIT) != 0) {
      if (errno != EINTR) return fail(errno_text(errno));
    }
    ::kill(-static_cast<pid_t>(pid_), SIGKILL);
  }
  while (::waitid(P_PIDFD, static_cast<id_t>(fd_.get()), &info, WEXITED) != 0) {
    if (errno != EINTR) return fail(errno_text(errno));
  }
  if (info.si_code == CLD_EXITED) return ProcessExit{info.si_status};
  return ProcessExit{std::nullopt};
}

ProcessLauncher& system_process_launcher() {
  static PosixProcessLauncher launcher;
  return launcher;
}

}  // namespace hv::platform
