// Single-instance handling through the real named mutex and pipe of the session.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "support/temp_dir.hpp"

namespace hv::platform {
namespace {
using namespace std::chrono_literals;

// Starts several instances inside one process and checks which role each one gets and what reaches
// the first one's callback. The folder in the options decides which starts belong together. Inbox
// gathers the messages: its sink appends under the lock from another thread and wakes wait_for, on
// which the test blocks. The sink captures the Inbox by pointer, so an Inbox has to be declared
// before the instance that uses it and thus outlives it.
struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<SecondStart> starts;

  std::function<void(SecondStart)> sink() {
    return [this](SecondStart s) {
      std::lock_guard lk(mu);
      starts.push_back(std::move(s));
      cv.notify_all();
    };
  }
  bool wait_for(size_t n) {
    std::unique_lock lk(mu);
    // The predicate is tested before any waiting, so a message that came in earlier is not missed.
    // False means that five seconds passed without n messages in total.
    return cv.wait_for(lk, 5s, [&] { return starts.size() >= n; });
  }
};

SingleInstanceOptions options(const std::filesystem::path& dir, SecondStart self = {},
                              std::function<void(SecondStart)> cb = {}) {
  SingleInstanceOptions o;
  o.dir = dir;
  o.self = std::move(self);
  o.on_second_start = std::move(cb);
  return o;
}

TEST(WindowsSingleInstance, ASecondStartHandsItsArgumentsToTheFirst) {
  test::WinTempDir dir;
  Inbox inbox;
  auto first = SingleInstance::start(options(dir.path(), {}, inbox.sink()));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->role(), SingleInstance::Role::First);
  EXPECT_FALSE((*first)->released());

  // An argument with a space, one outside ASCII and an empty last one show that the boundaries
  // between arguments survive the transfer.
  auto second = SingleInstance::start(options(dir.path(), {{"--flag", "два слова", ""}, "C:\\Игры"}));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)->role(), SingleInstance::Role::Second);
  // A second instance has nothing to give up, so it counts as released from the start.
  EXPECT_TRUE((*second)->released());

  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.starts[0].args, (std::vector<std::string>{"--flag", "два слова", ""}));
  EXPECT_EQ(inbox.starts[0].cwd, "C:\\Игры");

  // And again: the first instance goes on listening.
  auto third = SingleInstance::start(options(dir.path(), {{}, "D:\\"}));
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ((*third)->role(), SingleInstance::Role::Second);
  // The count is cumulative: the first message is still in the inbox, so the new one makes two.
  ASSERT_TRUE(inbox.wait_for(2));
  EXPECT_TRUE(inbox.starts[1].args.empty());
  EXPECT_EQ(inbox.starts[1].cwd, "D:\\");
}

TEST(WindowsSingleInstance, AfterReleaseTheNextStartIsTheFirstInstance) {
  test::WinTempDir dir;
  auto old_build = SingleInstance::start(options(dir.path()));
  ASSERT_TRUE(old_build) << old_build.error();
  (*old_build)->release();
  EXPECT_TRUE((*old_build)->released());
  (*old_build)->release();  // idempotent

  Inbox inbox;
  // old_build is still alive here, so release alone, not destruction, has to make room for the
  // next first instance.
  auto new_build = SingleInstance::start(options(dir.path(), {}, inbox.sink()));
  ASSERT_TRUE(new_build) << new_build.error();
  EXPECT_EQ((*new_build)->role(), SingleInstance::Role::First);
  auto later = SingleInstance::start(options(dir.path(), {{"x"}, "C:\\"}));
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ((*later)->role(), SingleInstance::Role::Second);
  ASSERT_TRUE(inbox.wait_for(1));
}

TEST(WindowsSingleInstance, SeparateFoldersAreSeparateInstances) {
  test::WinTempDir a, b;
  auto in_a = SingleInstance::start(options(a.path()));
  auto in_b = SingleInstance::start(options(b.path()));
  ASSERT_TRUE(in_a && in_b);
  EXPECT_EQ((*in_a)->role(), SingleInstance::Role::First);
  EXPECT_EQ((*in_b)->role(), SingleInstance::Role::First);
}

TEST(WindowsSingleInstance, ReleasingFromTheCallbackLetsTheNextBuildIn) {
  test::WinTempDir dir;
  std::unique_ptr<SingleInstance> first;
  std::mutex mu;
  std::condition_variable cv;
  bool called = false;
  auto started = SingleInstance::start(options(dir.path(), {}, [&](SecondStart) {
    // first is captured by reference and filled only after start has returned. No other start
    // happens before that, so the pointer is set by the time the callback runs.
    first->release();  // on the listener thread itself
    std::lock_guard lk(mu);
    called = true;
    cv.notify_all();
  }));
  ASSERT_TRUE(started) << started.error();
  first = std::move(started.value());
  // This start serves only to trigger the callback; its own instance is destroyed at the end of
  // the statement.
  ASSERT_TRUE(SingleInstance::start(options(dir.path())));
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 5s, [&] { return called; }));
  }
  EXPECT_TRUE(first->released());
  // The pipe and the mutex go right after the callback: a new start soon becomes the first.
  std::unique_ptr<SingleInstance> next;
  // At most 100 tries with 20 ms between them, about two seconds of sleep; an instance that is not
  // the first is dropped at once.
  for (int i = 0; i < 100 && !next; ++i) {
    auto s = SingleInstance::start(options(dir.path()));
    if (s && (*s)->role() == SingleInstance::Role::First) next = std::move(s.value());
    else std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(next);
  // Ends the old instance while mu, cv and called, which its callback uses and which are declared
  // after it, still exist.
  first.reset();
}

TEST(WindowsSingleInstance, RuntimeFolderIsTheUsersTemporaryFolder) {
  auto folder = runtime_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  EXPECT_TRUE(folder->is_absolute());
  auto strip = [](std::wstring w) {
    while (!w.empty() && w.back() == L'\\') w.pop_back();
    return w;
  };
  EXPECT_EQ(strip(folder->wstring()), strip(std::filesystem::temp_directory_path().wstring()));
}

}  // namespace
}  // namespace hv::platform
