/*
 * Starts several instances within one test process and checks which role each gets, what the first
 * one receives and when the place becomes free again. Apart from the runtime-folder tests, each
 * test passes its own temporary folder, so the lock and socket files there cannot meet those of
 * another test. A later start hands its arguments to the running one, whose callback arrives on
 * another thread. Results therefore come back through a locked list or a promise, and the test
 * waits for them with a time limit.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <mutex>

#include "support/env.hpp"

namespace hv::platform {
namespace {
using namespace std::chrono_literals;

// Filled by the callback's thread and read by the test's. Tests declare it before the instance
// that points at it, so it is destroyed after that instance.
struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<SecondStart> starts;
  // The condition is checked before sleeping, so a start delivered before this call still counts.
  // After two seconds without enough starts the result is false.
  bool wait_for(size_t n) {
    std::unique_lock lk(mu);
    return cv.wait_for(lk, 2s, [&] { return starts.size() >= n; });
  }
};

// Without `rx` no callback is set, which suits starts that are expected to become second. The
// callback keeps the bare pointer, so `rx` must outlive the instance.
SingleInstanceOptions options_in(const std::filesystem::path& dir, Received* rx = nullptr,
                                 SecondStart self = {}) {
  SingleInstanceOptions o;
  o.dir = dir;
  o.self = std::move(self);
  if (rx)
    o.on_second_start = [rx](SecondStart s) {
      std::lock_guard lk(rx->mu);
      rx->starts.push_back(std::move(s));
      rx->cv.notify_all();
    };
  return o;
}

TEST(SingleInstanceTest, SecondStartHandsOverArgumentsAndFolder) {
  test::TempDir dir;
  Received rx;
  auto first = SingleInstance::start(options_in(dir.path(), &rx));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value()->role(), SingleInstance::Role::First);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "halvane.sock"));

  auto second = SingleInstance::start(options_in(dir.path(), nullptr, {{"--flag", "ünïcode"}, "/some/where"}));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second.value()->role(), SingleInstance::Role::Second);
  // Once this returns, `starts` can be read without the lock: the third start, which appends
  // again, has not been made yet.
  ASSERT_TRUE(rx.wait_for(1));
  EXPECT_EQ(rx.starts[0].args, (std::vector<std::string>{"--flag", "ünïcode"}));
  EXPECT_EQ(rx.starts[0].cwd, "/some/where");

  // A third start is served as well: the listener keeps going.
  auto third = SingleInstance::start(options_in(dir.path()));
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third.value()->role(), SingleInstance::Role::Second);
  EXPECT_TRUE(rx.wait_for(2));
}

TEST(SingleInstanceTest, ReleaseLetsTheNextStartBecomeFirst) {
  test::TempDir dir;
  Received rx_old, rx_new;
  auto first = SingleInstance::start(options_in(dir.path(), &rx_old));
  ASSERT_TRUE(first) << first.error();
  // The object stays in scope after this, so the next start can become first only if release
  // itself gives up the place, not the destructor.
  first.value()->release();
  EXPECT_TRUE(first.value()->released());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "halvane.sock"));
  first.value()->release();  // idempotent

  auto next = SingleInstance::start(options_in(dir.path(), &rx_new));
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next.value()->role(), SingleInstance::Role::First);
  auto later = SingleInstance::start(options_in(dir.path()));
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later.value()->role(), SingleInstance::Role::Second);
  EXPECT_TRUE(rx_new.wait_for(1));
  EXPECT_TRUE(rx_old.starts.empty());
}

// A release that waited for the thread running the callback would here be waiting for itself.
TEST(SingleInstanceTest, ReleaseFromTheCallbackItselfDoesNotHang) {
  test::TempDir dir;
  std::unique_ptr<SingleInstance> first;
  std::promise<void> released;
  auto o = options_in(dir.path());
  o.on_second_start = [&](SecondStart) {
    first->release();
    released.set_value();
  };
  auto r = SingleInstance::start(std::move(o));
  ASSERT_TRUE(r) << r.error();
  // The callback captured `first` while it was still empty. It must be filled before the second
  // start, which is what triggers the callback.
  first = std::move(r.value());
  auto second = SingleInstance::start(options_in(dir.path()));
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(released.get_future().wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(first->released());
}

// The callback may also let the instance go at once: the listener thread still has to return
// from it, and must find nothing of the instance freed (the sanitizer builds see any read).
TEST(SingleInstanceTest, ReleaseAndDestroyFromTheCallbackItself) {
  test::TempDir dir;
  std::unique_ptr<SingleInstance> first;
  std::promise<void> destroyed;
  auto o = options_in(dir.path());
  o.on_second_start = [&](SecondStart) {
    first->release();
    first.reset();
    // Reached through the closure after the instance is gone, so the callable must stay alive
    // until the call returns.
    destroyed.set_value();
  };
  auto r = SingleInstance::start(std::move(o));
  ASSERT_TRUE(r) << r.error();
  first = std::move(r.value());
  auto second = SingleInstance::start(options_in(dir.path()));
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(destroyed.get_future().wait_for(2s), std::future_status::ready);
  // Free again: the next start is the first instance.
  auto next = SingleInstance::start(options_in(dir.path()));
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next.value()->role(), SingleInstance::Role::First);
}

TEST(SingleInstanceTest, StaleSocketWithoutLockIsReplaced) {
  test::TempDir dir;
  // An ordinary file, not a socket, so the check for a socket below proves that it was replaced
  // and not merely kept.
  test::write_file(dir.path() / "halvane.sock", "left over");
  auto first = SingleInstance::start(options_in(dir.path()));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value()->role(), SingleInstance::Role::First);
  EXPECT_TRUE(std::filesystem::is_socket(dir.path() / "halvane.sock"));
}

TEST(SingleInstanceTest, LockHeldButNobodyListeningFails) {
  test::TempDir dir;
  int fd = ::open((dir.path() / "halvane.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file, not to the process, so this one also shuts out a start
  // that opens the lock file again in the same process.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  auto start = std::chrono::steady_clock::now();
  auto r = SingleInstance::start(options_in(dir.path()));
  EXPECT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ::close(fd);
}

TEST(SingleInstanceTest, UnusableFoldersFail) {
  test::TempDir dir;
  test::write_file(dir.path() / "file", "x");
  EXPECT_FALSE(SingleInstance::start(options_in(dir.path() / "file" / "below")));
  // The 120-character name alone exceeds the 108 bytes Linux allows for a socket address. The case
  // above fails earlier, since a regular file cannot hold a folder.
  EXPECT_FALSE(SingleInstance::start(options_in(dir.path() / std::string(120, 'a'))));
}

TEST(SingleInstanceTest, RuntimeFolderPrefersXdgThenAPrivateTmpFolder) {
  test::TempDir dir;
  {
    test::EnvGuard g("XDG_RUNTIME_DIR", dir.path().string());
    auto r = runtime_folder();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value(), dir.path());
  }
  // No value, an empty one and a path that does not exist all lead to the same per-user folder,
  // such as /tmp/halvane-1000 for user 1000.
  for (std::optional<std::string> v : {std::optional<std::string>(), std::optional<std::string>(""),
                                       std::optional<std::string>((dir.path() / "missing").string())}) {
    test::EnvGuard g("XDG_RUNTIME_DIR", v);
    auto r = runtime_folder();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value(), std::filesystem::path("/tmp/halvane-" + std::to_string(::geteuid())));
    struct stat st {};
    // lstat looks at the entry itself, so a link at this name would show its own mode and not pass
    // for a private folder.
    ASSERT_EQ(::lstat(r.value().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// An XDG_RUNTIME_DIR too deep for a socket address is passed over for the private folder, as an
// unset one is; a folder the caller names is used as it is, and refused when too deep.
TEST(SingleInstanceTest, ATooDeepRuntimeFolderFallsBackToThePrivateFolder) {
  test::TempDir dir;
  // Two 60-character names with their slashes add 122 characters, too long for a socket address,
  // yet each is short enough for the file system to create.
  const auto deep = dir.path() / std::string(60, 'r') / std::string(60, 'r');
  std::filesystem::create_directories(deep);
  test::EnvGuard g("XDG_RUNTIME_DIR", deep.string());
  SingleInstanceOptions o = options_in({});
  // The fallback folder is shared by the user's programs, so the process id keeps this test away
  // from other instances and parallel runs.
  o.name = "halvane-deep-runtime-test-" + std::to_string(::getpid());
  auto first = SingleInstance::start(o);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first.value()->role(), SingleInstance::Role::First);
  const std::filesystem::path fallback = "/tmp/halvane-" + std::to_string(::geteuid());
  EXPECT_TRUE(std::filesystem::exists(fallback / (o.name + ".sock")));
  // A second start finds the first in the same place.
  auto second = SingleInstance::start(o);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second.value()->role(), SingleInstance::Role::Second);
  first.value()->release();
  // The lock file lies outside the temporary folder, whose cleanup would not reach it.
  std::filesystem::remove(fallback / (o.name + ".lock"));
  EXPECT_FALSE(SingleInstance::start(options_in(deep)));
}

}  // namespace
}  // namespace hv::platform
