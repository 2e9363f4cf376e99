// The executable swap and the deletion of the replaced build, on real files; the locked-file
// failures of the original platform come through the file seam. SwapTest runs the swap in the
// order of the Windows layer (the running build moved aside first); swap_in_place_test.cpp
// runs it in this platform's order.
#include <gtest/gtest.h>

#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "updater/scripted_swap_files.hpp"
#include "updater/swap.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The one text the user sees whichever step of the swap failed. The underlying system error goes
// to the log instead, so tests check the two separately.
const std::string kSwapFailed =
    "Не удалось заменить файл лаунчера, закройте лишние окна лаунчера и попробуйте ещё раз";

// The default ScriptedFiles moves the running build aside, so setting it aside is scripted and
// counted here as a "rename" of `current`, not as "set_aside".
class SwapTest : public ::testing::Test {
 protected:
  // No old file is created: a test that needs a stale one writes it itself.
  void SetUp() override {
    test::write_file(current, "running build");
    test::write_file(fresh, "new build");
  }
  // Absence becomes a value of its own, so one string comparison checks both that a file exists
  // and what it holds.
  std::string content(const fs::path& p) { return fs::exists(p) ? test::read_file(p) : "<missing>"; }
  // The arguments follow the order current, old, new.
  void expect_files(const std::string& cur, const std::string& o, const std::string& n) {
    EXPECT_EQ(content(current), cur);
    EXPECT_EQ(content(old), o);
    EXPECT_EQ(content(fresh), n);
  }

  // Must stay above the three paths: members are initialised in declaration order, and the paths
  // are built from this folder.
  test::TempDir dir;
  fs::path current = dir.path() / "Halvane Launcher.exe";
  fs::path fresh = dir.path() / "Halvane Launcher.new.exe";
  fs::path old = dir.path() / "Halvane Launcher.old.exe";
  test::ScriptedFiles files;
  log::Capture cap;
};

// Only the part after the last dot of the file name is replaced. A name without a dot gets the
// extension appended, and a dot in a folder name, as in "/a.b", plays no part.
TEST(SwapNamesTest, ExtensionReplaced) {
  EXPECT_EQ(updater::with_extension_replaced("/a/Halvane Launcher.exe", "old.exe"), fs::path("/a/Halvane Launcher.old.exe"));
  EXPECT_EQ(updater::with_extension_replaced("/a/launcher", "new.exe"), fs::path("/a/launcher.new.exe"));
  EXPECT_EQ(updater::with_extension_replaced("/a.b/x.tar.gz", "old.exe"), fs::path("/a.b/x.tar.old.exe"));
}

// Errors that can pass once another process lets go of the file are worth another try. A missing
// file, a folder in the way, a full disk or a different device would fail the same way again, so
// the swap gives up on them at once.
TEST(SwapNamesTest, RetryableErrors) {
  for (auto e : {std::errc::permission_denied, std::errc::operation_not_permitted, std::errc::resource_unavailable_try_again,
                 std::errc::device_or_resource_busy, std::errc::text_file_busy})
    EXPECT_TRUE(updater::is_retryable(std::make_error_code(e)));
  for (auto e : {std::errc::no_such_file_or_directory, std::errc::is_a_directory, std::errc::no_space_on_device,
                 std::errc::cross_device_link})
    EXPECT_FALSE(updater::is_retryable(std::make_error_code(e)));
}

TEST_F(SwapTest, SuccessWithoutOldFile) {
  ASSERT_TRUE(swap_binary(current, fresh, files, milliseconds(1)).ok());
  expect_files("new build", "running build", "<missing>");
  EXPECT_EQ(cap.count("swap: removing stale .old.exe"), 0u);
  // The swap looks for an old file before removing it, so a clean start makes no remove call at
  // all.
  EXPECT_EQ(files.calls("remove", old), 0);
  auto ren = cap.find("swap: renaming current binary to .old.exe");
  ASSERT_TRUE(ren);
  EXPECT_EQ(ren->target, "halvane_lib::updater::swap");
  EXPECT_EQ(log::field(*ren, "from"), current.string());
  EXPECT_EQ(log::field(*ren, "to"), old.string());
  auto place = cap.find("swap: placing new binary");
  ASSERT_TRUE(place);
  EXPECT_EQ(log::field(*place, "from"), fresh.string());
  EXPECT_EQ(log::field(*place, "to"), current.string());
  EXPECT_EQ(cap.count("swap: complete"), 1u);
}

TEST_F(SwapTest, StaleOldFileIsRemovedFirst) {
  test::write_file(old, "older build");
  // One scripted failure: the first remove reports a busy file, the second reaches the real file.
  // That gives exactly one retry warning, with attempt "1".
  files.fail_next("remove", old, std::errc::text_file_busy);
  ASSERT_TRUE(swap_binary(current, fresh, files, milliseconds(1)).ok());
  expect_files("new build", "running build", "<missing>");
  auto e = cap.find("swap: removing stale .old.exe");
  ASSERT_TRUE(e);
  EXPECT_EQ(log::field(*e, "path"), old.string());
  auto w = cap.find("swap: retryable IO error, retrying");
  ASSERT_TRUE(w);
  EXPECT_EQ(log::field(*w, "attempt"), "1");
  EXPECT_EQ(cap.count("swap: retryable IO error, retrying"), 1u);
}

// The old name has to be free before the running build is moved there. When it cannot be freed,
// the swap ends without a single rename, so both the launcher and the download stay where they
// were.
TEST_F(SwapTest, StaleOldThatCannotGoStopsTheSwap) {
  fs::create_directories(old / "inside");  // a folder cannot be unlinked: not retryable
  auto r = swap_binary(current, fresh, files, milliseconds(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), kSwapFailed);
  EXPECT_EQ(content(current), "running build");
  EXPECT_TRUE(fs::is_directory(old));
  EXPECT_EQ(content(fresh), "new build");
  EXPECT_EQ(cap.count("swap: retryable IO error, retrying"), 0u);
  EXPECT_EQ(files.calls("rename", current), 0);
}

// Three scripted failures use up all three tries. A pause follows the first and second failure but
// not the last, so a 40 ms delay gives at least 80 ms and two warnings. Nothing has moved by then,
// so there is nothing to roll back and the placing step is never logged.
TEST_F(SwapTest, LockedCurrentGetsThreeTriesAndNoRollback) {
  files.fail_next("rename", current, std::errc::permission_denied, 3);
  auto start = std::chrono::steady_clock::now();
  auto r = swap_binary(current, fresh, files, milliseconds(40));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), kSwapFailed);
  EXPECT_GE(took, milliseconds(80));  // two sleeps
  EXPECT_EQ(files.calls("rename", current), 3);
  // Collects the warnings in order, since a count alone would not show that the attempt number
  // goes up.
  auto events = cap.events();
  std::vector<std::string> attempts;
  for (const auto& e : events)
    if (e.message == "swap: retryable IO error, retrying") {
      attempts.push_back(*log::field(e, "attempt"));
      EXPECT_EQ(log::field(e, "error"), std::make_error_code(std::errc::permission_denied).message());
    }
  EXPECT_EQ(attempts, (std::vector<std::string>{"1", "2"}));
  auto fin = cap.find("swap: could not replace the launcher binary");
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin->level, log::Level::Error);
  EXPECT_EQ(cap.count("swap: placing new binary"), 0u);
  expect_files("running build", "<missing>", "new build");
}

// The move fails with "not found", which is not retryable, so one call is made and the download is
// left untouched.
TEST_F(SwapTest, MissingCurrentGivesUpAtOnce) {
  fs::remove(current);
  auto r = swap_binary(current, fresh, files, milliseconds(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(files.calls("rename", current), 1);
  EXPECT_EQ(cap.count("swap: retryable IO error, retrying"), 0u);
  EXPECT_EQ(content(fresh), "new build");
}

// The running build has already moved to the old name when placing fails. The rollback renames it
// back, which is the single "rename" counted for `old`. The reported error is the one from
// placing.
TEST_F(SwapTest, UnplaceableNewBinaryIsRolledBackOnce) {
  fs::remove(fresh);  // not found: not retryable
  auto r = swap_binary(current, fresh, files, milliseconds(1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), kSwapFailed);
  expect_files("running build", "<missing>", "<missing>");
  EXPECT_EQ(files.calls("rename", old), 1);
  const std::string enoent = std::make_error_code(std::errc::no_such_file_or_directory).message();
  EXPECT_EQ(cap.count("swap: failed to place new binary, attempting rollback: " + enoent), 1u);
  EXPECT_EQ(cap.count("swap: rollback also failed: " + enoent), 0u);
  auto fin = cap.find("swap: could not replace the launcher binary");
  ASSERT_TRUE(fin);
  EXPECT_EQ(log::field(*fin, "error"), enoent);
}

// Worst case of the move-aside order: placing fails three times, then the move back fails too. No
// file is left at the launcher's path, but the running build survives under the old name and the
// download under its own.
TEST_F(SwapTest, FailedRollbackLeavesTheRunningBuildAsOld) {
  files.fail_next("rename", fresh, std::errc::device_or_resource_busy, 3);
  files.fail_next("rename", old, std::errc::permission_denied, 1);
  auto r = swap_binary(current, fresh, files, milliseconds(1));
  ASSERT_FALSE(r.ok());
  expect_files("<missing>", "running build", "new build");
  EXPECT_EQ(files.calls("rename", old), 1);  // the rollback is not retried
  const std::string busy = std::make_error_code(std::errc::device_or_resource_busy).message();
  const std::string denied = std::make_error_code(std::errc::permission_denied).message();
  EXPECT_EQ(cap.count("swap: rollback also failed: " + denied), 1u);
  auto fin = cap.find("swap: could not replace the launcher binary");
  ASSERT_TRUE(fin);
  EXPECT_EQ(log::field(*fin, "error"), busy);  // the placing error, not the rollback's
}

// An absent old file counts as success and logs nothing. The removal is logged only when a file
// was really deleted.
TEST_F(SwapTest, CleanupOfReplacedBinary) {
  EXPECT_TRUE(cleanup_old_binary(current, files));
  EXPECT_TRUE(cap.events().empty());

  test::write_file(old, "previous build");
  EXPECT_TRUE(cleanup_old_binary(current, files));
  EXPECT_FALSE(fs::exists(old));
  auto e = cap.find("swap: removed the replaced binary");
  ASSERT_TRUE(e);
  EXPECT_EQ(log::field(*e, "path"), old.string());
}

// The cleanup calls remove without checking for the file first, unlike the swap, so one call is
// counted even though there is nothing to delete.
TEST_F(SwapTest, CleanupLoopEndsAfterFirstTryWithoutOldFile) {
  old_binary_cleanup_loop(current, files, milliseconds(1));
  EXPECT_EQ(files.calls("remove", old), 1);
  EXPECT_TRUE(cap.events().empty());
}

// Three scripted failures and then the real delete make four calls. Each failure logs at debug
// level, and the final warning must not appear once a later try succeeds.
TEST_F(SwapTest, CleanupLoopDeletesOnceTheFileFreesUp) {
  test::write_file(old, "previous build");
  files.fail_next("remove", old, std::errc::text_file_busy, 3);
  old_binary_cleanup_loop(current, files, milliseconds(5));
  EXPECT_EQ(files.calls("remove", old), 4);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(cap.count("swap: replaced binary is still busy"), 3u);
  EXPECT_EQ(cap.find("swap: replaced binary is still busy")->level, log::Level::Debug);
  EXPECT_EQ(cap.count("swap: removed the replaced binary"), 1u);
  EXPECT_EQ(cap.count("swap: replaced binary stays until the next start"), 0u);
}

// The folder makes every remove fail for real. The swap gives up on this error at once, but the
// loop does not sort errors and goes through all 30 tries before its one warning. The 1 ms pause
// keeps the test short.
TEST_F(SwapTest, CleanupLoopGivesUpAfterThirtyTries) {
  fs::create_directories(old / "inside");
  old_binary_cleanup_loop(current, files, milliseconds(1));
  EXPECT_EQ(files.calls("remove", old), 30);
  EXPECT_EQ(cap.count("swap: replaced binary is still busy"), 30u);
  auto w = cap.find("swap: replaced binary stays until the next start");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->level, log::Level::Warn);
}

}  // namespace
}  // namespace hv
