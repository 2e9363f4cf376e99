// The executable swap's file seam and retry rule on Windows, on real files held open by
// another opener.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "platform/windows/handle.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "updater/swap.hpp"

namespace hv::updater {
namespace {
namespace fs = std::filesystem;
using test::write_text;
using test::read_text;
using test::hold_open;
using platform::windows::Handle;

// Runs the real SwapFiles operations on files in a temporary folder and checks both the Windows
// error value and whether is_retryable accepts it. A handle from hold_open plays the other
// program: it shares reading and writing but not deletion. The tests fail an operation while that
// handle is open, close it, and expect the same operation to succeed. A false error code means
// success.
TEST(WindowsSwapFiles, MovingAsideAnExecutableHeldOpenWithoutDeleteSharingIsRetryable) {
  test::WinTempDir dir;
  const auto current = dir.path() / "Halvane Launcher.exe";
  const auto old = dir.path() / "Halvane Launcher.old.exe";
  write_text(current, "running build");
  SwapFiles& files = real_swap_files();

  auto held = hold_open(current);
  ASSERT_TRUE(held.valid());
  std::error_code ec = files.rename(current, old);
  // Renaming needs delete access to the source, which the open handle does not share.
  EXPECT_EQ(ec.value(), ERROR_SHARING_VIOLATION) << ec.message();
  EXPECT_TRUE(is_retryable(ec));
  EXPECT_TRUE(files.exists(current));
  EXPECT_FALSE(files.exists(old));

  held.reset();
  EXPECT_FALSE(files.rename(current, old));
  EXPECT_EQ(read_text(old), "running build");
}

TEST(WindowsSwapFiles, SettingAsideMovesTheRunningBuildOntoAnExistingOldFile) {
  test::WinTempDir dir;
  const auto current = dir.path() / "Halvane Launcher.exe";
  const auto old = dir.path() / "Halvane Launcher.old.exe";
  write_text(current, "running build");
  write_text(old, "stale build");
  SwapFiles& files = real_swap_files();
  {
    auto held = hold_open(current);
    std::error_code ec = files.set_aside(current, old);
    EXPECT_TRUE(is_retryable(ec)) << ec.message();
    // The failed attempt must not have cost the earlier old file: it is still there with its
    // content.
    EXPECT_EQ(read_text(old), "stale build");
  }
  // The handle closed with the block above, so the same call now goes through and replaces the
  // stale build.
  EXPECT_FALSE(files.set_aside(current, old));
  EXPECT_FALSE(files.exists(current));
  EXPECT_EQ(read_text(old), "running build");
}

TEST(WindowsSwapFiles, AHardLinkIsASecondNameOfTheSameFile) {
  test::WinTempDir dir;
  const auto current = dir.path() / "Halvane Launcher.exe";
  const auto second = dir.path() / "Halvane Launcher.old.exe";
  write_text(current, "running build");
  SwapFiles& files = real_swap_files();
  EXPECT_FALSE(files.hard_link(current, second));
  // Compares the identity of the files, not their content, so a mere copy would not pass.
  EXPECT_TRUE(fs::equivalent(current, second));
  EXPECT_EQ(read_text(second), "running build");
  // A link does not replace an existing name, even one that already refers to the same file.
  std::error_code again = files.hard_link(current, second);
  EXPECT_EQ(again.value(), ERROR_ALREADY_EXISTS) << again.message();
}

TEST(WindowsSwapFiles, PlacingOntoAHeldDestinationAndDeletingAHeldFileAreRetryable) {
  test::WinTempDir dir;
  const auto current = dir.path() / "Halvane Launcher.exe";
  const auto fresh = dir.path() / "Halvane Launcher.new.exe";
  write_text(current, "old");
  write_text(fresh, "new");
  SwapFiles& files = real_swap_files();
  {
    auto held = hold_open(current);
    std::error_code placed = files.rename(fresh, current);
    // Here the held file is the destination, and Windows answers with access denied instead of a
    // sharing violation. is_retryable has to accept both values, or a swap would give up on a file
    // that is only briefly open.
    EXPECT_EQ(placed.value(), ERROR_ACCESS_DENIED) << placed.message();
    EXPECT_TRUE(is_retryable(placed));
    std::error_code removed = files.remove(current);
    EXPECT_EQ(removed.value(), ERROR_SHARING_VIOLATION) << removed.message();
    EXPECT_TRUE(is_retryable(removed));
  }
  // The failed rename left the fresh file in place, so it can simply be repeated.
  EXPECT_FALSE(files.rename(fresh, current));  // replaces the existing file
  EXPECT_EQ(read_text(current), "new");
  EXPECT_FALSE(files.remove(current));
  EXPECT_FALSE(files.exists(current));
}

TEST(WindowsSwapFiles, NotFoundIsFinal) {
  test::WinTempDir dir;
  SwapFiles& files = real_swap_files();
  std::error_code renamed = files.rename(dir.path() / "none.exe", dir.path() / "x.exe");
  std::error_code removed = files.remove(dir.path() / "none.old.exe");
  EXPECT_EQ(renamed.value(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(removed.value(), ERROR_FILE_NOT_FOUND);
  // Waiting does not bring a missing file back, so a retry would only cost time.
  EXPECT_FALSE(is_retryable(renamed));
  EXPECT_FALSE(is_retryable(removed));
  EXPECT_FALSE(files.exists(dir.path() / "none.exe"));
  EXPECT_TRUE(files.exists(dir.path()));  // a folder's metadata can be read too
}

}  // namespace
}  // namespace hv::updater
