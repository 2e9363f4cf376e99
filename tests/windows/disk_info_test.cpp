// The Windows system information reader against the machine it runs on.
#include "platform/windows/disk_info.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>

#include "platform/windows/text.hpp"
#include "support/temp_dir.hpp"

namespace hv::platform::windows {
namespace {
namespace fs = std::filesystem;

TEST(WindowsDiskInfo, MemoryAndSystemName) {
  const auto& reader = system_disk_info();
  auto mem = reader.memory();
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless the structure's size is filled in beforehand.
  status.dwLength = sizeof(status);
  ASSERT_TRUE(::GlobalMemoryStatusEx(&status));
  // Installed memory stays the same between the two readings and is compared exactly. Available
  // memory moves all the time, so it is only checked against its bounds.
  EXPECT_EQ(mem.total, status.ullTotalPhys);
  EXPECT_GT(mem.total, 0u);
  EXPECT_GT(mem.available, 0u);
  EXPECT_LE(mem.available, mem.total);
  EXPECT_EQ(reader.os_name(), std::optional<std::string>("Windows"));
}

TEST(WindowsDiskInfo, DiskListHoldsTheSystemDriveWithItsSpace) {
  auto disks = system_disk_info().disks();
  ASSERT_FALSE(disks.empty());
  for (const auto& d : disks) {
    EXPECT_FALSE(d.mount_path.empty());
    EXPECT_EQ(d.mount_path.back(), '\\') << d.mount_path;  // roots and mounted folders end in a separator
    EXPECT_GT(d.total, 0u) << d.mount_path;
    EXPECT_LE(d.free, d.total) << d.mount_path;
    // GetDriveTypeW wants a root with its trailing backslash, which the check above has confirmed.
    // Network, optical and RAM drives do not belong in this list.
    EXPECT_EQ(::GetDriveTypeW(to_wide(d.mount_path).c_str()) == DRIVE_FIXED ||
                  ::GetDriveTypeW(to_wide(d.mount_path).c_str()) == DRIVE_REMOVABLE,
              true)
        << d.mount_path;
  }
  wchar_t windir[MAX_PATH];
  ASSERT_GT(::GetWindowsDirectoryW(windir, MAX_PATH), 0u);
  // The first three characters of a path such as C:\Windows are the drive's root, the same form as
  // mount_path.
  std::string system_root = to_utf8(std::wstring(windir, 3));  // "C:\"
  auto it = std::find_if(disks.begin(), disks.end(), [&](const DiskEntry& d) { return d.mount_path == system_root; });
  ASSERT_NE(it, disks.end()) << "no entry for " << system_root;

  // The first figure is what the calling user may still take under a quota, the last is the free
  // space of the whole volume; the entry is compared with the last.
  ULARGE_INTEGER available{}, total{}, free{};
  ASSERT_TRUE(::GetDiskFreeSpaceExW(windir, &available, &total, &free));
  EXPECT_EQ(it->total, total.QuadPart);
  // Free space moves while other programs write; the two readings are close.
  auto diff = it->free > free.QuadPart ? it->free - free.QuadPart : free.QuadPart - it->free;
  // The limit is 64 MiB. The smaller reading is taken from the larger because an unsigned
  // difference the other way round would wrap to a huge number.
  EXPECT_LT(diff, 64ull << 20);

  // Other volumes never show up among the disks.
  for (const auto& other : system_disk_info().other_mounts())
    EXPECT_TRUE(std::none_of(disks.begin(), disks.end(), [&](const DiskEntry& d) { return d.mount_path == other; }))
        << other;
}

TEST(WindowsDiskInfo, FinalPathNameOfFoldersAndFiles) {
  test::WinTempDir dir;
  fs::create_directories(dir.path() / "Games");
  std::ofstream(dir.path() / "Games" / "minecraft.jar") << "jar";

  auto folder = final_path_name(to_utf8((dir.path() / "Games").wstring()));
  ASSERT_TRUE(folder);
  // With position 0, rfind can match only at the very start, so this is a prefix test.
  EXPECT_EQ(folder->rfind("\\\\?\\", 0), 0u) << *folder;  // verbatim form
  EXPECT_EQ(folder->substr(folder->size() - 6), "\\Games") << *folder;

  // Another spelling of the same folder resolves to the same final path.
  auto dotted = final_path_name(to_utf8((dir.path() / "Games" / "." / ".." / "Games").wstring()));
  ASSERT_TRUE(dotted);
  EXPECT_EQ(*dotted, *folder);

  auto file = final_path_name(to_utf8((dir.path() / "Games" / "minecraft.jar").wstring()));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, *folder + "\\minecraft.jar");

  // The path has to exist: a folder yet to be created has no final path.
  EXPECT_FALSE(final_path_name(to_utf8((dir.path() / "Games" / "New" / "Deep").wstring())));
  EXPECT_FALSE(final_path_name(""));
  // The length 6 keeps the NUL and the letter behind it in the string. Without it the literal
  // would stop at C:\a and the embedded NUL would go untested.
  EXPECT_FALSE(final_path_name(std::string("C:\\a\0b", 6)));
}

}  // namespace
}  // namespace hv::platform::windows
