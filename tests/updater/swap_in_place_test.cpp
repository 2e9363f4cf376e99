// The executable swap in this platform's order on real files: the running build is kept at
// ".old.exe" by a hard link (a copy where links are refused), then the download is renamed
// over the launcher's path, which therefore always holds a complete executable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "platform/replace_file.hpp"
#include "updater/scripted_swap_files.hpp"
#include "updater/swap.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st;
}

class InPlaceSwapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(current, "running build");
    fs::permissions(current, fs::perms(0755));
    test::write_file(fresh, "new build");
    running_inode = stat_of(current).st_ino;
  }
  std::string content(const fs::path& p) { return fs::exists(p) ? test::read_file(p) : "<missing>"; }
  void expect_files(const std::string& cur, const std::string& o, const std::string& n) {
    EXPECT_EQ(content(current), cur);
    EXPECT_EQ(content(old), o);
    EXPECT_EQ(content(fresh), n);
  }
  // Nothing but the three names of the swap is left in the folder.
  void expect_no_temporary_files() {
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_TRUE(e.path() == current || e.path() == old || e.path() == fresh) << e.path();
  }

  test::TempDir dir;
  fs::path current = dir.path() / "Halvane Launcher.exe";
  fs::path fresh = dir.path() / "Halvane Launcher.new.exe";
  fs::path old = dir.path() / "Halvane Launcher.old.exe";
  ino_t running_inode = 0;
  test::ScriptedFiles files{false};
  log::Capture cap;
};

TEST_F(InPlaceSwapTest, RunningBuildIsKeptByAHardLinkAndTheDownloadTakesThePath) {
  test::write_file(old, "older build");
  ASSERT_TRUE(swap_binary(current, fresh, files, milliseconds(1)).ok());
  expect_files("new build", "running build", "<missing>");
  EXPECT_EQ(stat_of(old).st_ino, running_inode);  // the running file itself, not a copy
  EXPECT_EQ(files.calls("set_aside", current), 1);
  EXPECT_EQ(files.calls("rename", fresh), 1);
  EXPECT_EQ(files.calls("rename", current), 0);  // never moved away from its path
  for (const char* m : {"swap: removing stale .old.exe", "swap: renaming current binary to .old.exe",
                        "swap: placing new binary", "swap: complete"})
    EXPECT_EQ(cap.count(m), 1u) << m;
  expect_no_temporary_files();
}

TEST_F(InPlaceSwapTest, WhereLinksAreRefusedTheRunningBuildIsCopied) {
  for (auto refusal : {std::errc::operation_not_supported, std::errc::operation_not_permitted, std::errc::too_many_links}) {
    SetUp();
    test::ScriptedFiles refusing{false};
    refusing.fail_next("hard_link", current, refusal);
    ASSERT_TRUE(swap_binary(current, fresh, refusing, milliseconds(1)).ok()) << static_cast<int>(refusal);
    expect_files("new build", "running build", "<missing>");
    EXPECT_NE(stat_of(old).st_ino, running_inode);
    EXPECT_EQ(stat_of(old).st_mode & 07777, 0755u);  // the kept build stays executable
    EXPECT_EQ(cap.count("swap: retryable IO error, retrying"), 0u);
    expect_no_temporary_files();
    fs::remove(old);
  }
}

TEST_F(InPlaceSwapTest, AnOldNameWhoseMetadataCannotBeReadIsReplaced) {
  fs::create_symlink(dir.path() / "gone", old);  // dangling: the stale step skips it
  ASSERT_TRUE(swap_binary(current, fresh, files, milliseconds(1)).ok());
  EXPECT_EQ(cap.count("swap: removing stale .old.exe"), 0u);
  EXPECT_FALSE(fs::is_symlink(old));
  expect_files("new build", "running build", "<missing>");
}

TEST_F(InPlaceSwapTest, LockedSetAsideGetsThreeTriesAndLeavesThePathAlone) {
  files.fail_next("set_aside", current, std::errc::permission_denied, 3);
  auto r = swap_binary(current, fresh, files, milliseconds(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(files.calls("set_aside", current), 3);
  EXPECT_EQ(cap.count("swap: retryable IO error, retrying"), 2u);
  EXPECT_EQ(cap.count("swap: placing new binary"), 0u);
  expect_files("running build", "<missing>", "new build");
}

TEST_F(InPlaceSwapTest, MissingCurrentGivesUpAtOnce) {
  fs::remove(current);
  ASSERT_FALSE(swap_binary(current, fresh, files, milliseconds(1)).ok());
  EXPECT_EQ(files.calls("set_aside", current), 1);
  EXPECT_EQ(cap.count("swap: retryable IO error, retrying"), 0u);
  expect_files("<missing>", "<missing>", "new build");
  expect_no_temporary_files();
}

TEST_F(InPlaceSwapTest, RollbackLeavesTheRunningBuildAtItsPathAndNoOldFile) {
  fs::remove(fresh);  // not found: not retryable
  ASSERT_FALSE(swap_binary(current, fresh, files, milliseconds(1)).ok());
  EXPECT_EQ(files.calls("rename", old), 1);
  expect_files("running build", "<missing>", "<missing>");
  EXPECT_EQ(stat_of(current).st_ino, running_inode);
  const std::string enoent = std::make_error_code(std::errc::no_such_file_or_directory).message();
  EXPECT_EQ(cap.count("swap: failed to place new binary, attempting rollback: " + enoent), 1u);
  EXPECT_EQ(cap.count("swap: rollback also failed: " + enoent), 0u);
}

TEST_F(InPlaceSwapTest, FailedRollbackStillLeavesALauncherAtThePath) {
  files.fail_next("rename", fresh, std::errc::device_or_resource_busy, 3);
  files.fail_next("rename", old, std::errc::permission_denied, 1);
  auto r = swap_binary(current, fresh, files, milliseconds(1));
  ASSERT_FALSE(r.ok());
  expect_files("running build", "running build", "new build");
  const std::string denied = std::make_error_code(std::errc::permission_denied).message();
  EXPECT_EQ(cap.count("swap: rollback also failed: " + denied), 1u);
  auto fin = cap.find("swap: could not replace the launcher binary");
  ASSERT_TRUE(fin);
  EXPECT_EQ(log::field(*fin, "error"), std::make_error_code(std::errc::device_or_resource_busy).message());
}

TEST_F(InPlaceSwapTest, SomethingAtTheTemporaryNameNeitherFailsTheSwapNorIsWrittenThrough) {
  // A leftover of a killed run with this process id, or a link someone placed at that name.
  test::TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "victim";
  const fs::path tmp = platform::temp_file_beside(old);
  for (bool link : {false, true}) {
    test::write_file(victim, "someone else's file");
    if (link)
      fs::create_symlink(victim, tmp);
    else
      test::write_file(tmp, "leftover");
    test::write_file(current, "running build");
    test::write_file(fresh, "new build");
    fs::remove(old);
    ASSERT_TRUE(swap_binary(current, fresh, files, milliseconds(1)).ok()) << link;
    expect_files("new build", "running build", "<missing>");
    EXPECT_EQ(test::read_file(victim), "someone else's file") << link;
    EXPECT_EQ(link ? fs::read_symlink(tmp) : fs::path(test::read_file(tmp)), link ? victim : fs::path("leftover"));
    fs::remove(tmp);
    expect_no_temporary_files();
  }
}

TEST_F(InPlaceSwapTest, RenameOntoTheSameNameKeepsTheFile) {
  // Spellings of the launcher's own name: moving it onto itself leaves it as it is, as rename(2) does.
  const fs::path sub = dir.path() / "sub";
  fs::create_directory(sub);
  for (const fs::path& same : {current, dir.path() / "." / current.filename(), sub / ".." / current.filename()}) {
    EXPECT_FALSE(updater::real_swap_files().rename(current, same)) << same;
    EXPECT_EQ(content(current), "running build") << same;
  }
  // A second name of the same file is a different entry: the move leaves only the target.
  fs::create_hard_link(current, old);
  EXPECT_FALSE(updater::real_swap_files().rename(old, current));
  expect_files("running build", "<missing>", "new build");
}

TEST_F(InPlaceSwapTest, ADownloadAtTheLauncherPathLeavesTheBuildInPlace) {
  ASSERT_TRUE(swap_binary(current, dir.path() / "." / current.filename(), files, milliseconds(1)).ok());
  EXPECT_EQ(content(current), "running build");
}

// The swap's file calls, each followed by a look at the launcher's path from another thread
// before the swap goes on; the thread also looks continuously in between.
class WatchedFiles : public test::ScriptedFiles {
 public:
  WatchedFiles(bool moves_aside, fs::path watched, std::vector<std::string> complete)
      : ScriptedFiles(moves_aside), watched_(std::move(watched)), complete_(std::move(complete)) {
    watcher_ = std::thread([this] { watch(); });  // the complete builds are all of one size
  }
  ~WatchedFiles() override {
    stop_ = true;
    watcher_.join();
  }
  std::error_code remove(const fs::path& p) override { return seen(ScriptedFiles::remove(p)); }
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    return seen(ScriptedFiles::rename(from, to));
  }
  std::error_code set_aside(const fs::path& current, const fs::path& old) override {
    // The move-aside order's set_aside is a rename, already watched.
    return moves_aside() ? ScriptedFiles::set_aside(current, old) : seen(ScriptedFiles::set_aside(current, old));
  }
  int missing() const { return missing_; }
  int partial() const { return partial_; }
  int looks() const { return looks_; }

 private:
  // Waits until the watcher has looked at the path after this step.
  std::error_code seen(std::error_code ec) {
    std::unique_lock lock(mu_);
    const uint64_t step = ++step_;
    cv_.wait(lock, [&] { return looked_ >= step; });
    return ec;
  }
  void watch() {
    while (!stop_) {
      uint64_t step;
      {
        std::lock_guard lock(mu_);
        step = step_;
      }
      look();
      {
        std::lock_guard lock(mu_);
        looked_ = step;
      }
      cv_.notify_all();
    }
  }
  void look() {
    ++looks_;
    std::ifstream in(watched_, std::ios::binary);
    if (!in) {
      ++missing_;
      return;
    }
    std::string text(complete_.front().size() + 1, '\0');  // one byte more shows a longer file
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (std::find(complete_.begin(), complete_.end(), text) == complete_.end()) ++partial_;
  }

  fs::path watched_;
  std::vector<std::string> complete_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t step_ = 0, looked_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> missing_{0}, partial_{0}, looks_{0};
  std::thread watcher_;
};

TEST_F(InPlaceSwapTest, ThePathNeverGoesMissingOrPartialWhileSwapping) {
  // Builds large enough that a file written in place would be seen half done.
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  struct Case {
    bool moves_aside;
    bool gap_expected;  // the move-aside order leaves the path empty between its two renames
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    test::write_file(current, a);
    fs::remove(old);
    WatchedFiles watched(c.moves_aside, current, {a, b});
    for (int round = 0; round < 20; ++round) {
      test::write_file(fresh, round % 2 == 0 ? b : a);
      ASSERT_TRUE(swap_binary(current, fresh, watched, milliseconds(1)).ok()) << round;
    }
    EXPECT_EQ(test::read_file(current), a);
    EXPECT_EQ(watched.partial(), 0) << c.moves_aside;
    if (c.gap_expected)
      EXPECT_GT(watched.missing(), 0);
    else
      EXPECT_EQ(watched.missing(), 0) << "looks: " << watched.looks();
  }
}

}  // namespace
}  // namespace hv
