/*
 * Checks how a folder path is matched to the disk that holds it, first with invented disks and a
 * simulated Windows tree, then with real folders and the machine's own disks. The path is resolved
 * through its nearest existing ancestor, and the result is compared with the mount paths by
 * components. The invented disks carry distinct totals, so a total tells which disk was picked.
 * Failures are checked by their exact message, which is part of the expected behaviour.
 */
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <linux/magic.h>

#include <gtest/gtest.h>

#include <map>

#include "config/settings.hpp"
#include "support/env.hpp"
#include "system/system_info.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;
using platform::DiskEntry;

// Supplies a fixed disk list; memory and system name are left blank because these tests do not
// look at them.
class FakeDisks : public platform::DiskInfo {
 public:
  explicit FakeDisks(std::vector<DiskEntry> disks) : disks_(std::move(disks)) {}
  platform::MemoryStatus memory() const override { return {}; }
  std::optional<std::string> os_name() const override { return std::nullopt; }
  std::vector<DiskEntry> disks() const override { return disks_; }

 private:
  std::vector<DiskEntry> disks_;
};

// Windows-like resolution: an existing path (compared by its keys, so in any letter case)
// resolves to its final verbatim form.
Canonicalizer windows_tree(std::map<std::string, std::string> existing) {
  // The map is moved into the returned function, which therefore stays usable after this call
  // ends.
  return [existing = std::move(existing)](const std::string& p) -> std::optional<std::string> {
    auto keys = path_component_keys(p, PathSyntax::Windows);
    // A path without any components resolves to nothing, even if an entry had none either.
    for (const auto& [path, final_form] : existing)
      if (!keys.empty() && path_component_keys(path, PathSyntax::Windows) == keys) return final_form;
    return std::nullopt;
  };
}

TEST(DiskForFolderTest, WindowsPathsFindTheirDisk) {
  // Free space is a tenth of the total on each disk, so one expected number per case is enough to
  // check both.
  FakeDisks disks({{R"(C:\)", 100, 10}, {R"(C:\Mount\Data\)", 200, 20}, {R"(E:\)", 300, 30}});
  auto canonical = windows_tree({{R"(C:\)", R"(\\?\C:\)"},
                                 {R"(C:\Games)", R"(\\?\C:\Games)"},
                                 {R"(C:\Mount\Data)", R"(\\?\C:\Mount\Data)"},
                                 {R"(Z:\Link)", R"(\\?\E:\Target)"}});
  struct Case {
    const char* path;
    std::optional<uint64_t> total;  // none: no disk
  };
  const Case cases[] = {
      {R"(C:\Games)", 100},
      {R"(c:\games\)", 100},
      {R"(\\?\C:\Games\.)", 100},
      {R"(C:\Games\New\Deep)", 100},  // only C:\Games exists
      {R"(C:\Mount\Data\Games\Sub)", 200},
      {R"(C:\Mount\Elsewhere)", 100},
      {R"(Z:\Link\x)", 300},  // through a link onto another disk
      {R"(D:\Games)", std::nullopt},
      {R"(\\server\share\Games)", std::nullopt},
      {R"(games)", std::nullopt},
      {R"( C:\Games)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = disk_for_folder(c.path, disks, canonical, PathSyntax::Windows);
    if (c.total) {
      ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
      EXPECT_EQ(r->total, *c.total) << c.path;
      EXPECT_EQ(r->free, *c.total / 10) << c.path;
      EXPECT_EQ(r->available, r->free) << c.path;
    } else {
      // Covers a drive without a disk, a network share, a relative name and a path with a leading
      // space: the message must repeat the path exactly as given, space included.
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error(), std::string("Не удалось определить диск для папки ") + c.path);
    }
  }
}

TEST(DiskForFolderTest, BlankPathsAreRefusedBeforeAnyLookup) {
  FakeDisks disks({{"/", 1, 1}});
  // Fails the test if it is called at all, which proves that the refusal comes before path
  // resolution.
  auto never = [](const std::string& p) -> std::optional<std::string> {
    ADD_FAILURE() << "resolved " << p;
    return std::nullopt;
  };
  // The last value is a no-break space in UTF-8, so blank means more than ASCII whitespace.
  for (const char* p : {"", "   ", "\t\n", "\xC2\xA0"}) {
    auto r = disk_for_folder(p, disks, never, PathSyntax::Posix);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Не указана папка");
  }
}

TEST(DiskForFolderTest, MostKeysWinAndTheLaterDiskWinsATie) {
  // The position in this list is what select_disk returns. /data and /DATA/ have one key each and
  // count as equal even in Posix syntax, so they tie for /data/x and the later one, index 2, wins
  // over / with no keys.
  std::vector<DiskEntry> disks{{"/", 1, 0}, {"/data", 2, 0}, {"/DATA/", 3, 0}, {"/data/x/y", 4, 0}, {"", 5, 0}};
  EXPECT_EQ(select_disk("/data/x", disks, PathSyntax::Posix), 2u);
  // Three keys of /data/x/y match here, more than the one key of /data, so index 3 wins although
  // the tie rule alone would not decide it.
  EXPECT_EQ(select_disk("/data/x/y/z", disks, PathSyntax::Posix), 3u);
  EXPECT_EQ(select_disk("/other", disks, PathSyntax::Posix), 0u);
  EXPECT_EQ(select_disk("relative", disks, PathSyntax::Posix), std::nullopt);  // an empty mount path never matches
  EXPECT_EQ(select_disk("/dat", disks, PathSyntax::Posix), 0u);                 // keys, not text prefixes
  // A network or RAM file system mounted below a disk hides it; a disk mounted below that
  // file system is found again.
  const std::vector<std::string> others{"/mnt/nas", "/data/x/y/shm"};
  // Without the extra list this folder would fall to / at index 0; the two keys of /mnt/nas beat
  // it, and since that mount is no disk the answer is none.
  EXPECT_EQ(select_disk("/mnt/nas/games", disks, PathSyntax::Posix, others), std::nullopt);
  EXPECT_EQ(select_disk("/mnt/other", disks, PathSyntax::Posix, others), 0u);
  EXPECT_EQ(select_disk("/data/x/y/shm/g", disks, PathSyntax::Posix, others), std::nullopt);
  EXPECT_EQ(select_disk("/data/x/y/g", disks, PathSyntax::Posix, others), 3u);
  std::vector<DiskEntry> with_usb = disks;
  with_usb.push_back({"/mnt/nas/usb", 9, 0});
  // The added disk has three matching keys against two for /mnt/nas, so it wins with index 5, the
  // end of the extended list.
  EXPECT_EQ(select_disk("/mnt/nas/usb/g", with_usb, PathSyntax::Posix, others), 5u);
}

TEST(DiskForFolderTest, RealFoldersResolveThroughLinksAndMissingNames) {
  test::TempDir dir;
  // The temporary folder's own path may contain links, so expected results are built from its
  // canonical form.
  const auto root = fs::canonical(dir.path());
  fs::create_directories(root / "b" / "real");
  fs::create_symlink(root / "b" / "real", root / "link");
  test::write_file(root / "file", "x");
  // The second disk is pretended to be mounted at b, so a path reaches 200 only if it really leads
  // there after links are followed.
  FakeDisks disks({{"/", 100, 1}, {(root / "b").string(), 200, 2}});
  struct Case {
    fs::path path;
    uint64_t total;
    std::string folder;
  };
  const Case cases[] = {
      {root / "link" / "new" / "deeper", 200, (root / "b" / "real" / "new" / "deeper").string()},
      {root / "link", 200, (root / "b" / "real").string()},
      {root / "a" / "missing", 100, (root / "a" / "missing").string()},
      {root / "file" / "sub", 100, (root / "file" / "sub").string()},
      {dir.path() / "b" / "." / "x" / "", 200, (root / "b" / "x").string()},
  };
  for (const auto& c : cases) {
    // link/new/deeper has two missing names: link resolves to b/real and the missing names are put
    // back behind it, which moves the folder from disk / to disk b. A regular file in the middle,
    // as in file/sub, is handled like any other existing ancestor.
    EXPECT_EQ(resolve_folder(c.path.string(), &canonical_path, PathSyntax::Posix), c.folder) << c.path;
    auto r = disk_for_folder(c.path.string(), disks, &canonical_path, PathSyntax::Posix);
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(r->total, c.total) << c.path;
  }
  // A relative name that does not exist stays relative and matches no disk.
  auto r = disk_for_folder("games-not-here-at-all", disks, &canonical_path, PathSyntax::Posix);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось определить диск для папки games-not-here-at-all");
  // The name before the dots does not exist, so the path is expected back unchanged instead of
  // being shortened to the root.
  EXPECT_EQ(resolve_folder("/nonexistent-halvane/..", &canonical_path, PathSyntax::Posix), "/nonexistent-halvane/..");
}

TEST(DiskForFolderTest, FreshAppDataGameFolderIsMeasuredOnItsNearestExistingAncestor) {
  test::TempAppData app;
  struct statfs sfs {};
  // statfs is used here for the file system type, which decides whether the test can run; statvfs
  // further down supplies the block counts to compare with.
  ASSERT_EQ(::statfs(app.root().c_str(), &sfs), 0);
  if (sfs.f_type == TMPFS_MAGIC || sfs.f_type == RAMFS_MAGIC)
    GTEST_SKIP() << "the temporary folder is on a RAM file system, which is not a disk";
  auto config = load_config();
  ASSERT_TRUE(config.ok());
  // The folder must still be missing, or the search for an existing ancestor would not be
  // exercised.
  ASSERT_FALSE(fs::exists(config->game_path));
  auto r = disk_for_folder(config->game_path);
  ASSERT_TRUE(r.ok()) << r.error();
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(app.root().c_str(), &vfs), 0);
  // f_blocks counts units of f_frsize, not of f_bsize. The total is compared exactly, while free
  // space can change between the two calls and is only held to a range.
  EXPECT_EQ(r->total, static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize);
  EXPECT_EQ(r->free, r->available);
  EXPECT_GT(r->total, 0u);
  EXPECT_LE(r->free, r->total);
  // The same disk the reader lists for the ancestor.
  auto disks = platform::system_disk_info().disks();
  // The root is made canonical first, because select_disk takes a path and a disk list but no
  // resolver.
  auto index = select_disk(fs::canonical(app.root()).string(), disks);
  ASSERT_TRUE(index);
  EXPECT_EQ(disks[*index].total, r->total);
}

TEST(DiskForFolderTest, RamAndPseudoFileSystemsAreNoDisks) {
  for (const char* folder : {"/dev/shm/halvane-game", "/proc/self"}) {
    struct statfs sfs {};
    auto base = fs::path(folder).parent_path();
    // The parent, /dev/shm or /proc, must really be such a file system; where it is not, that
    // folder is left out and the test still passes.
    if (::statfs(base.c_str(), &sfs) != 0 || (sfs.f_type != TMPFS_MAGIC && sfs.f_type != PROC_SUPER_MAGIC)) continue;
    auto r = disk_for_folder(folder);
    ASSERT_FALSE(r.ok()) << folder;
    EXPECT_EQ(r.error(), std::string("Не удалось определить диск для папки ") + folder);
  }
}

TEST(DiskForFolderTest, DiskSpaceJsonKeys) {
  // Compares the whole text, so the key names, their order and the lack of spaces are all fixed by
  // this test.
  EXPECT_EQ(json::dump_compact(json::to_json(DiskSpace{10, 4, 4})), R"({"total":10,"free":4,"available":4})");
}

}  // namespace
}  // namespace hv
