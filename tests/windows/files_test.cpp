// The file calls behind the rename seams and the settings writer, on real files held open by
// another opener: the system's refusals (access denied 5, sharing violation 32) are what the
// retry rules count as worth another try.
#include "platform/windows/files.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "platform/windows/handle.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace hv::platform::windows {
namespace {
namespace fs = std::filesystem;
using test::write_text;
using test::read_text;
using test::hold_open;

// A destination another program has open cannot be replaced: the system refuses the rename
// with access denied (5), whatever sharing that program allowed.
TEST(WindowsFiles, ReplaceOntoADestinationHeldOpenIsRefusedAndRetryable) {
  test::WinTempDir dir;
  const auto dest = dir.path() / "minecraft.jar";
  const auto part = dir.path() / "minecraft.jar.part";
  write_text(dest, "old");
  write_text(part, "new");

  auto held = hold_open(dest);
  ASSERT_TRUE(held.valid());
  std::error_code ec = replace_file(part, dest);
  EXPECT_EQ(ec.value(), kErrorAccessDenied) << ec.message();
  EXPECT_EQ(ec.category(), std::system_category());
  EXPECT_TRUE(is_locked_destination(ec));
  EXPECT_TRUE(is_retryable_swap_error(ec));
  // A refused replace leaves both files as they were, which is what makes another try possible.
  EXPECT_EQ(read_text(dest), "old");
  EXPECT_TRUE(fs::exists(part));

  held.reset();  // the other program lets go: the next try goes through
  EXPECT_FALSE(replace_file(part, dest));
  EXPECT_EQ(read_text(dest), "new");
  EXPECT_FALSE(fs::exists(part));
}

// A file held open without FILE_SHARE_DELETE cannot be moved: the rename needs delete access,
// which that sharing refuses (sharing violation, 32).
TEST(WindowsFiles, RenameOfAFileHeldOpenWithoutDeleteSharingFailsWithSharingViolationAndIsRetryable) {
  test::WinTempDir dir;
  const auto current = dir.path() / "Halvane Launcher.exe";
  const auto old = dir.path() / "Halvane Launcher.old.exe";
  write_text(current, "running build");

  auto held = hold_open(current);
  ASSERT_TRUE(held.valid());
  // Here the held file is the source of the move and not its destination as in the test above,
  // hence 32 instead of 5.
  std::error_code ec = replace_file(current, old);
  EXPECT_EQ(ec.value(), kErrorSharingViolation) << ec.message();
  EXPECT_EQ(ec.category(), std::system_category());
  EXPECT_TRUE(is_locked_destination(ec));
  EXPECT_TRUE(is_retryable_swap_error(ec));
  EXPECT_TRUE(fs::exists(current));
  EXPECT_FALSE(fs::exists(old));

  held.reset();
  EXPECT_FALSE(replace_file(current, old));
  EXPECT_EQ(read_text(old), "running build");
}

// Neither retry rule counts a missing source as worth another try. The folder itself exists, so
// the code is 2 (file not found) and not 3 (path not found).
TEST(WindowsFiles, ReplaceWithAMissingSourceIsFinal) {
  test::WinTempDir dir;
  std::error_code ec = replace_file(dir.path() / "absent.new.exe", dir.path() / "current.exe");
  EXPECT_EQ(ec.value(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(is_locked_destination(ec));
  EXPECT_FALSE(is_retryable_swap_error(ec));
}

// Deleting asks for delete access just as a rename does, so the same kind of holder causes the
// same code, 32, and the swap rule allows another try.
TEST(WindowsFiles, DeletingAFileHeldOpenWithoutDeleteSharingIsRetryable) {
  test::WinTempDir dir;
  const auto old = dir.path() / "Halvane Launcher.old.exe";
  write_text(old, "previous build");
  auto held = hold_open(old);
  ASSERT_TRUE(held.valid());
  std::error_code ec = delete_file(old);
  EXPECT_EQ(ec.value(), kErrorSharingViolation) << ec.message();
  EXPECT_TRUE(is_retryable_swap_error(ec));
  held.reset();
  EXPECT_FALSE(delete_file(old));
  EXPECT_FALSE(fs::exists(old));
  // Deleting an absent file is reported as an error, so a caller that only wants the file gone has
  // to accept this code itself.
  EXPECT_EQ(delete_file(old).value(), ERROR_FILE_NOT_FOUND);
}

// The two rules agree on access denied, sharing violation and lock violation, and part on two
// cases: busy counts only for the downloader's move, would-block only for the executable swap.
TEST(WindowsFiles, RetryRulesByErrorCode) {
  struct Case {
    std::error_code ec;
    bool locked;     // the downloader's move onto its destination
    bool swap;       // the executable swap
  };
  // The category decides what a number means. As a Win32 code 13 is ERROR_INVALID_DATA and no
  // reason to retry, while as an errno value it is EACCES, which both rules accept. A rule that
  // looked at the value alone would mix them up.
  const auto win = [](int code) { return std::error_code(code, std::system_category()); };
  const auto posix = [](int code) { return std::error_code(code, std::generic_category()); };
  const Case cases[] = {
      {win(ERROR_ACCESS_DENIED), true, true},
      {win(ERROR_SHARING_VIOLATION), true, true},
      {win(ERROR_LOCK_VIOLATION), true, true},
      {win(ERROR_BUSY), true, false},
      {win(WSAEWOULDBLOCK), false, true},
      {win(ERROR_FILE_NOT_FOUND), false, false},
      {win(ERROR_PATH_NOT_FOUND), false, false},
      {win(ERROR_DISK_FULL), false, false},
      // Win32 codes whose numbers are errno values elsewhere (EACCES 13, EBUSY 16, EAGAIN 11).
      {win(13), false, false},
      {win(16), false, false},
      {win(11), false, false},
      {posix(EACCES), true, true},
      {posix(EBUSY), true, false},
      {posix(EAGAIN), false, true},
      {posix(ENOENT), false, false},
  };
  for (const auto& c : cases) {
    // The category and number are printed because the line of a failure in this loop does not tell
    // which case it was.
    EXPECT_EQ(is_locked_destination(c.ec), c.locked) << c.ec.category().name() << " " << c.ec.value();
    EXPECT_EQ(is_retryable_swap_error(c.ec), c.swap) << c.ec.category().name() << " " << c.ec.value();
  }
}

// Access denied is final here and yet a locked destination in the table above, since the code
// alone cannot tell a missing permission from a file in use. The order in which a caller asks the
// two rules therefore decides whether it tries again.
TEST(WindowsFiles, DiskErrorsThatAnotherAttemptCannotMend) {
  const auto win = [](int code) { return std::error_code(code, std::system_category()); };
  const int final_codes[] = {ERROR_ACCESS_DENIED,     ERROR_DIRECTORY,         kErrorDirectoryNotSupported,
                             ERROR_WRITE_PROTECT,     ERROR_DISK_FULL,         ERROR_HANDLE_DISK_FULL,
                             kErrorDiskQuotaExceeded, ERROR_INVALID_NAME,      ERROR_BAD_PATHNAME,
                             ERROR_FILENAME_EXCED_RANGE};
  for (int code : final_codes) EXPECT_TRUE(is_final_disk_error(win(code))) << code;
  // Locks, a busy or unready device and a bad checksum can pass, so they are not final. Neither
  // are the two not-found codes.
  const int retried_codes[] = {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_FILE_NOT_FOUND,
                               ERROR_PATH_NOT_FOUND,    ERROR_BUSY,           ERROR_NOT_READY,
                               ERROR_CRC,               28 /* ENOSPC's number; a Win32 "out of paper" */};
  for (int code : retried_codes) EXPECT_FALSE(is_final_disk_error(win(code))) << code;
  // Errno values are judged on their own terms: ENOSPC is final here although its number, 28, is
  // not final as a Win32 code just above.
  EXPECT_TRUE(is_final_disk_error(std::error_code(ENOSPC, std::generic_category())));
  EXPECT_FALSE(is_final_disk_error(std::error_code(EBUSY, std::generic_category())));
}

// A name the file system cannot hold fails for real, and is final.
TEST(WindowsFiles, AnInvalidFileNameIsAFinalDiskError) {
  test::WinTempDir dir;
  const auto src = dir.path() / "a.part";
  write_text(src, "x");
  // Windows allows no question mark in a file name. The source exists, so the refusal can only
  // concern the destination.
  std::error_code ec = replace_file(src, dir.path() / "bad:name?.jar");
  ASSERT_TRUE(ec);
  EXPECT_TRUE(is_final_disk_error(ec)) << ec.value() << " " << ec.message();
  EXPECT_FALSE(is_locked_destination(ec));
}

TEST(WindowsFiles, AtomicWriteReplacesTheFileAndLeavesNoTemporaryFile) {
  test::WinTempDir dir;
  const auto config = dir.path() / "config.json";
  write_text(config, "{\"old\": true}");
  // The temporary name is made of the full file name, the process id and .tmp, so process 1234
  // would use config.json.1234.tmp. Two processes that write the same settings thus do not share a
  // temporary file.
  EXPECT_EQ(atomic_temp_path(config).filename().wstring(),
            L"config.json." + std::to_wstring(::GetCurrentProcessId()) + L".tmp");

  EXPECT_FALSE(write_file_atomic(config, "{\n  \"gamePath\": \"C:\\\\Games\"\n}"));
  EXPECT_EQ(read_text(config), "{\n  \"gamePath\": \"C:\\\\Games\"\n}");
  // Counting the folder's entries also catches a leftover under an unexpected name, which a check
  // of the temporary path alone would miss.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WindowsFiles, AtomicWriteOntoAFileHeldOpenKeepsTheOldContentAndRemovesTheTemporaryFile) {
  test::WinTempDir dir;
  const auto config = dir.path() / "config.json";
  write_text(config, "old");
  auto held = hold_open(config);
  ASSERT_TRUE(held.valid());
  // The new text goes into the temporary file first, and only the move onto the held target is
  // refused, with the same code 5 as a plain replace. The old content is never opened for writing.
  std::error_code ec = write_file_atomic(config, "new");
  EXPECT_EQ(ec.value(), kErrorAccessDenied) << ec.message();
  held.reset();
  EXPECT_EQ(read_text(config), "old");
  EXPECT_FALSE(fs::exists(atomic_temp_path(config)));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WindowsFiles, AtomicWriteCreatesMissingFoldersAndFailsWhereAFileStandsInTheWay) {
  test::WinTempDir dir;
  const auto deep = dir.path() / "AppData" / "Halvane" / "config.json";
  EXPECT_FALSE(write_file_atomic(deep, "{}"));
  EXPECT_EQ(read_text(deep), "{}");

  // A regular file has the name the parent folder would need. The write must fail and leave that
  // file alone. Only the fact of an error is checked, not its code.
  write_text(dir.path() / "blocker", "a file, not a folder");
  std::error_code ec = write_file_atomic(dir.path() / "blocker" / "config.json", "{}");
  EXPECT_TRUE(ec);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "blocker"));
}

TEST(WindowsFiles, CopyOverwritesAnExistingTarget) {
  test::WinTempDir dir;
  const auto portable = dir.path() / "portable.exe";
  const auto canonical = dir.path() / "bin" / "Halvane Launcher.exe";
  fs::create_directories(canonical.parent_path());
  write_text(portable, "new build");
  write_text(canonical, "older build");
  // Unlike replace_file, the copy keeps its source, so both files hold the new build afterwards.
  EXPECT_FALSE(copy_file_replacing(portable, canonical));
  EXPECT_EQ(read_text(canonical), "new build");
  EXPECT_EQ(read_text(portable), "new build");
  EXPECT_EQ(copy_file_replacing(dir.path() / "absent.exe", canonical).value(), ERROR_FILE_NOT_FOUND);
}

TEST(WindowsFiles, EnvironmentPathIsNoneWhenUnsetOrNotUnicode) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"HALVANE_TEST_PROFILE", L"C:\\Users\\Игрок"));
  auto set = environment_path(L"HALVANE_TEST_PROFILE");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->wstring(), L"C:\\Users\\Игрок");

  // 0xD800 must be followed by a low surrogate, but an x comes next, so the value is not valid
  // UTF-16. The result is none instead of a path with a substituted character, which would name
  // some other folder.
  const wchar_t broken[] = {L'C', L':', L'\\', 0xD800, L'x', 0};  // a lone high surrogate
  ASSERT_TRUE(::SetEnvironmentVariableW(L"HALVANE_TEST_PROFILE", broken));
  EXPECT_FALSE(environment_path(L"HALVANE_TEST_PROFILE"));

  // A null value deletes the variable, which also keeps it from reaching later tests in this
  // process.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"HALVANE_TEST_PROFILE", nullptr));
  EXPECT_FALSE(environment_path(L"HALVANE_TEST_PROFILE"));
}

TEST(WindowsFiles, CurrentExecutableIsThisTestProgram) {
  std::error_code ec;
  auto exe = current_executable(ec);
  ASSERT_TRUE(exe) << ec.message();
  // The name is fixed by the build, so renaming the test program means changing it here too.
  EXPECT_EQ(exe->filename().wstring(), L"halvane_windows_tests.exe");
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_TRUE(fs::exists(*exe));
}

}  // namespace
}  // namespace hv::platform::windows
