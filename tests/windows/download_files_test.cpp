// The downloader's file seam on Windows, on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "pipeline/file_downloader.hpp"
#include "platform/windows/files.hpp"
#include "platform/windows/handle.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;
using test::read_text;
using platform::windows::Handle;

TEST(WindowsDownloadFiles, WritesThroughTheDescriptorAndMovesIntoPlace) {
  test::WinTempDir dir;
  const auto dest = dir.path() / "mods" / "a.jar";
  fs::create_directories(dest.parent_path());
  auto part = dest;
  part += ".part";
  int fd = ::_wopen(part.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  ASSERT_GE(fd, 0);
  DownloadFileLayer files;
  // write and rename return an error_code, so false stands for success throughout these tests.
  EXPECT_FALSE(files.write(fd, "PK\x03\x04", 4));
  EXPECT_FALSE(files.write(fd, "\n\r\n", 3));  // bytes, not text: no line ending is touched
  ::_close(fd);
  // Seven bytes are the 4 of the first write plus the 3 of the second, which continues where the
  // first one stopped.
  EXPECT_EQ(read_text(part), std::string("PK\x03\x04\n\r\n", 7));

  // An older file already has the name, so the rename must replace it, and the .part file must be
  // gone afterwards.
  std::ofstream(dest, std::ios::binary) << "old";
  EXPECT_FALSE(files.rename(part, dest));
  EXPECT_EQ(read_text(dest), std::string("PK\x03\x04\n\r\n", 7));
  EXPECT_FALSE(fs::exists(part));
}

TEST(WindowsDownloadFiles, ADestinationHeldOpenIsLockedAndANameTheDiskCannotHoldIsFinal) {
  test::WinTempDir dir;
  const auto dest = dir.path() / "minecraft.jar";
  auto part = dest;
  part += ".part";
  std::ofstream(dest, std::ios::binary) << "old";
  std::ofstream(part, std::ios::binary) << "new";
  DownloadFileLayer files;
  {
    // This opener shares reading and writing but not deletion. The end of the block closes the
    // handle, so the same rename can go through below.
    Handle held(::CreateFileW(dest.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    std::error_code ec = files.rename(part, dest);
    EXPECT_TRUE(platform::windows::is_locked_destination(ec)) << ec.value();
  }
  EXPECT_FALSE(files.rename(part, dest));
  EXPECT_EQ(read_text(dest), "new");

  // The rename above used up the .part file. Without a new one the next failure could come from
  // the missing source instead of the question mark in the name.
  std::ofstream(part, std::ios::binary) << "again";
  std::error_code bad = files.rename(part, dir.path() / "con?.jar");
  EXPECT_TRUE(platform::windows::is_final_disk_error(bad)) << bad.value();
}

TEST(WindowsDownloadFiles, WriteFailuresCarryTheSystemError) {
  test::WinTempDir dir;
  const auto path = dir.path() / "read-only.part";
  std::ofstream(path) << "x";
  int fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  DownloadFileLayer files;
  std::error_code ec = files.write(fd, "abc", 3);  // a descriptor opened for reading only
  ::_close(fd);
  // The two failures differ in category as well as number. A descriptor without write access gives
  // the Win32 code 5 in the system category, while -1 has no file behind it and gives the errno
  // value EBADF in the generic one.
  EXPECT_EQ(ec.value(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ec.category(), std::system_category());
  EXPECT_EQ(files.write(-1, "abc", 3), std::error_code(EBADF, std::generic_category()));
}

}  // namespace
}  // namespace hv
