#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/json/strict_parse.hpp"
#include "core/logging/log.hpp"
#include "core/error_text.hpp"

namespace hv::platform {
namespace {

constexpr std::string_view kTarget = "halvane_lib::platform::posix::single_instance";
constexpr size_t kMaxMessage = 64 * 1024;
constexpr auto kHandOverTime = std::chrono::seconds(2);

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

Result<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof(addr.sun_path)) return fail(fmt::format("socket path is too long: {}", s));
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

void set_timeout(int fd, std::chrono::milliseconds t) {
  timeval tv{static_cast<time_t>(t.count() / 1000), static_cast<suseconds_t>((t.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads up to the first newline (not included); nullopt on error, time-out or oversize.
std::optional<std::string> read_line(int fd) {
  std::string out;
  char buf[4096];
  while (out.size() <= kMaxMessage) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    out.append(buf, static_cast<size_t>(n));
    if (auto nl = out.find('\n'); nl != std::string::npos) {
      out.resize(nl);
      return out;
    }
  }
  return std::nullopt;
}

std::string encode(const SecondStart& s) {
  json::Json j{{"args", s.args}, {"cwd", s.cwd}};
  return j.dump(-1, ' ', false, json::Json::error_handler_t::replace) + "\n";
}

std::optional<SecondStart> decode(const std::string& line) {
  auto j = json::Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  SecondStart s;
  if (auto a = j.find("args"); a != j.end() && a->is_array())
    for (const auto& v : *a)
      if (v.is_string()) s.args.push_back(v.get<std::string>());
  if (auto c = j.find("cwd"); c != j.end() && c->is_string()) s.cwd = c->get<std::string>();
  return s;
}

// Connects to a running instance and hands this start over. False when nobody listens yet.
enum class HandOver { Done, NoListener, NoAnswer };
HandOver hand_over(const sockaddr_un& addr, const SecondStart& self) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return HandOver::NoListener;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return HandOver::NoListener;
  set_timeout(fd.get(), std::chrono::milliseconds(1500));
  if (!send_all(fd.get(), encode(self))) return HandOver::NoAnswer;
  auto answer = read_line(fd.get());
  return answer && *answer == "ok" ? HandOver::Done : HandOver::NoAnswer;
}

// What the listener thread reads, shared with it: a callback may release the instance from the
// listener thread and the instance may then be destroyed at once, while the thread still has to
// return from the callback and see that it is done.
struct Listener {
  Fd socket, wake;
  std::function<void(SecondStart)> on_second;
  std::atomic<bool> done{false};

  void loop() {
    while (true) {
      pollfd fds[2] = {{socket.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        log::warn(kTarget, "single instance: poll failed", {log::display("error", system_error_text(errno))});
        return;
      }
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      Fd peer(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) continue;
      serve(peer.get());
      if (done) return;  // released from inside the callback: the socket is gone
    }
  }

  void serve(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
      log::warn(kTarget, "single instance: refused a connection from another user",
                {log::f("uid", static_cast<long long>(cred.uid))});
      return;
    }
    set_timeout(fd, std::chrono::milliseconds(1000));
    auto line = read_line(fd);
    if (!line) return;
    auto start = decode(*line);
    if (!start) return;
    send_all(fd, "ok\n");
    if (on_second) on_second(std::move(*start));
  }
};

class PosixSingleInstance final : public SingleInstance {
 public:
  PosixSingleInstance(Role role) : role_(role) {}
  PosixSingleInstance(Fd lock, std::shared_ptr<Listener> listener, std::filesystem::path socket_path)
      : role_(Role::First), lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {
    thread_ = std::thread([l = listener_] { l->loop(); });
  }
  ~PosixSingleInstance() override { release(); }

  Role role() const override { return role_; }
  bool released() const override { return role_ == Role::Second || listener_->done; }

  void release() override {
    std::lock_guard lk(mu_);
    if (role_ == Role::Second || listener_->done) return;
    listener_->done = true;
    uint64_t one = 1;
    if (listener_->wake) (void)!::write(listener_->wake.get(), &one, sizeof one);
    bool own_thread = thread_.get_id() == std::this_thread::get_id();
    if (thread_.joinable()) {
      // A callback may release from the listener thread itself; it then ends on its own.
      if (own_thread)
        thread_.detach();
      else
        thread_.join();
    }
    // Here the listener thread has ended, or it is this thread, inside the callback.
    listener_->socket.reset();
    // The socket goes first: once the lock is free a new instance may bind the same path.
    std::error_code ec;
    std::filesystem::remove(socket_path_, ec);
    ::flock(lock_.get(), LOCK_UN);
    lock_.reset();
    log::info(kTarget, "single instance: released");
  }

 private:
  Role role_;
  Fd lock_;
  std::shared_ptr<Listener> listener_;
  std::filesystem::path socket_path_;
  std::thread thread_;
  std::mutex mu_;
};

// Takes the lock, or reports that another process holds it.
Result<std::optional<Fd>, std::string> try_lock(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fail(fmt::format("cannot open {}: {}", path.string(), system_error_text(errno)));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional<Fd>(std::move(fd));
  if (errno == EWOULDBLOCK) return std::optional<Fd>();
  return fail(fmt::format("cannot lock {}: {}", path.string(), system_error_text(errno)));
}

Result<Fd, std::string> bind_listener(const std::filesystem::path& path, const sockaddr_un& addr) {
  std::error_code ec;
  std::filesystem::remove(path, ec);  // left behind by an instance that did not end cleanly
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(fmt::format("cannot create a socket: {}", system_error_text(errno)));
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return fail(fmt::format("cannot bind {}: {}", path.string(), system_error_text(errno)));
  ::chmod(path.c_str(), 0600);
  if (::listen(fd.get(), 8) != 0) return fail(fmt::format("cannot listen on {}: {}", path.string(), system_error_text(errno)));
  return fd;
}

}  // namespace

namespace {

// /tmp/halvane-<uid>, created 0700 and refused unless it is a real folder of this user.
Result<std::filesystem::path, std::string> private_folder() {
  std::filesystem::path dir = fmt::format("/tmp/halvane-{}", ::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(fmt::format("cannot create {}: {}", dir.string(), system_error_text(errno)));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(fmt::format("cannot read {}: {}", dir.string(), system_error_text(errno)));
  // Someone else's folder (or a link to one) would let them hijack the hand-over.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return fail(fmt::format("{} is not a folder owned by this user", dir.string()));
  if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
  return dir;
}

}  // namespace

Result<std::filesystem::path, std::string> runtime_folder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    std::error_code ec;
    if (std::filesystem::is_directory(xdg, ec)) return std::filesystem::path(xdg);
  }
  return private_folder();
}

Result<std::unique_ptr<SingleInstance>, std::string> SingleInstance::start(SingleInstanceOptions options) {
  std::filesystem::path dir = options.dir;
  if (dir.empty()) {
    auto rt = runtime_folder();
    if (!rt) return fail(rt.error());
    dir = rt.value();
    // A runtime folder too deep for a socket address is passed over, as an unset one is.
    if (!socket_address(dir / (options.name + ".sock"))) {
      auto short_dir = private_folder();
      if (!short_dir) return fail(short_dir.error());
      dir = short_dir.value();
    }
  }
  const auto lock_path = dir / (options.name + ".lock");
  const auto socket_path = dir / (options.name + ".sock");
  auto addr = socket_address(socket_path);
  if (!addr) return fail(addr.error());

  const auto deadline = std::chrono::steady_clock::now() + kHandOverTime;
  while (true) {
    auto lock = try_lock(lock_path);
    if (!lock) return fail(lock.error());
    if (lock.value()) {
      auto listener = bind_listener(socket_path, addr.value());
      if (!listener) return fail(listener.error());
      log::info(kTarget, "single instance: first instance", {log::f("socket", socket_path)});
      auto shared = std::make_shared<Listener>();
      shared->socket = std::move(listener.value());
      shared->wake = Fd(::eventfd(0, EFD_CLOEXEC));
      shared->on_second = std::move(options.on_second_start);
      return std::unique_ptr<SingleInstance>(
          new PosixSingleInstance(std::move(*lock.value()), std::move(shared), socket_path));
    }
    // Another process holds the lock; it may still be setting up its socket.
    switch (hand_over(addr.value(), options.self)) {
      case HandOver::Done:
        log::info(kTarget, "single instance: handed over to the running instance");
        return std::unique_ptr<SingleInstance>(new PosixSingleInstance(Role::Second));
      case HandOver::NoAnswer:
        return fail(std::string("the running instance did not answer"));
      case HandOver::NoListener:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return fail(std::string("another instance holds the lock but does not listen"));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace hv::platform
