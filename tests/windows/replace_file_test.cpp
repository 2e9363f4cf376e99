// The temporary-file-and-rename rule on Windows, on real files, one of them held open the way a
// running executable is.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/replace_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace hv::platform {
namespace {
namespace fs = std::filesystem;
using test::hold_open;
using test::read_text;
using test::write_text;

// Drives write_file_via_temp and copy_file_via_temp over real files, with a fresh folder for each
// scenario. The checks look at the returned error, at the content of the target and at how many
// entries the folder holds afterwards. That count covers direct children only, whatever their
// names, so a temporary file left behind under an unexpected name still shows. An error converts
// to true, so EXPECT_FALSE on a call asks for success.
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WindowsReplaceFile, TemporaryNameSitsBesideTheFile) {
  // The Cyrillic folder shows that the name is built in wide characters. With process id 1234 the
  // expected file is last_applied.txt.1234.tmp, in the same folder as the target.
  const fs::path p = fs::path(L"C:\\Users\\Игрок\\AppData\\Halvane") / L"last_applied.txt";
  EXPECT_EQ(temp_file_beside(p), p.parent_path() / (L"last_applied.txt." + std::to_wstring(::GetCurrentProcessId()) + L".tmp"));
}

TEST(WindowsReplaceFile, WriteAndCopyReplaceTheFileAndLeaveNoTemporaryFile) {
  test::WinTempDir dir;
  const auto serial = dir.path() / "last_applied.txt";
  write_text(serial, "41");
  EXPECT_FALSE(write_file_via_temp(serial, temp_file_beside(serial), "42"));
  EXPECT_EQ(read_text(serial), "42");

  const auto portable = dir.path() / "portable.exe";
  const auto installed = dir.path() / "Halvane Launcher.exe";
  write_text(portable, "new build");
  write_text(installed, "older build");
  EXPECT_FALSE(copy_file_via_temp(portable, installed, temp_file_beside(installed)));
  EXPECT_EQ(read_text(installed), "new build");
  EXPECT_EQ(read_text(portable), "new build");
  EXPECT_EQ(entries(dir.path()), 3u);
}

TEST(WindowsReplaceFile, ACopyOntoAHeldFileOrFromAMissingOneLeavesTheTargetAndNoTemporaryFile) {
  test::WinTempDir dir;
  const auto portable = dir.path() / "portable.exe";
  const auto installed = dir.path() / "Halvane Launcher.exe";
  write_text(portable, "new build");
  write_text(installed, "older build");
  {
    // The handle does not share deletion, so the target cannot be replaced while it is open. The
    // block closes it before the next copy, whose failure can then come only from the absent
    // source.
    auto held = hold_open(installed);
    ASSERT_TRUE(held.valid());
    EXPECT_TRUE(copy_file_via_temp(portable, installed, temp_file_beside(installed)));
  }
  EXPECT_EQ(read_text(installed), "older build");
  std::error_code missing = copy_file_via_temp(dir.path() / "absent.exe", installed, temp_file_beside(installed));
  EXPECT_EQ(missing.value(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(read_text(installed), "older build");
  EXPECT_EQ(entries(dir.path()), 2u);
}

// A leftover of an earlier run with the same process id, a file or a folder, at the temporary
// name: the write and the copy go through a fresh file of their own and leave it as it was.
TEST(WindowsReplaceFile, SomethingAtTheTemporaryNameIsPassedOverAndLeftAlone) {
  for (bool folder : {false, true}) {
    test::WinTempDir dir;
    const auto serial = dir.path() / "last_applied.txt";
    const auto installed = dir.path() / "Halvane Launcher.exe";
    const auto portable = dir.path() / "portable.exe";
    write_text(portable, "new build");
    // Neither target exists yet; only their temporary names are taken.
    for (const auto& tmp : {temp_file_beside(serial), temp_file_beside(installed)}) {
      // The folder gets a child because an empty one could be removed or replaced more easily.
      if (folder)
        fs::create_directories(tmp / "inside");
      else
        write_text(tmp, "leftover");
    }
    EXPECT_FALSE(write_file_via_temp(serial, temp_file_beside(serial), "42")) << folder;
    EXPECT_EQ(read_text(serial), "42");
    EXPECT_FALSE(copy_file_via_temp(portable, installed, temp_file_beside(installed))) << folder;
    EXPECT_EQ(read_text(installed), "new build");
    for (const auto& tmp : {temp_file_beside(serial), temp_file_beside(installed)}) {
      if (folder)
        EXPECT_TRUE(fs::is_directory(tmp / "inside"));
      else
        EXPECT_EQ(read_text(tmp), "leftover");
    }
    // Five entries are the portable file, the two targets and the two leftovers; a leftover folder
    // counts once, as its child is not visited.
    EXPECT_EQ(entries(dir.path()), 5u) << "a temporary file stayed";
  }
}

}  // namespace
}  // namespace hv::platform
