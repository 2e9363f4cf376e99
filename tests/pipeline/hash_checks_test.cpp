// The MD5 checks of the plan read one file at a time on a disk known to spin and several at once
// everywhere else, with the same outcome either way.
#include "pipeline/hash_checks.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/logging/capture.hpp"
#include "download_server.hpp"
#include "pipeline/plan.hpp"
#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

// Disks as the system information reader lists them, each with what it tells of spinning.
class FakeDisks : public platform::DiskInfo {
 public:
  FakeDisks(std::map<std::string, std::optional<bool>> disks, std::vector<std::string> others)
      : disks_(std::move(disks)), others_(std::move(others)) {}
  platform::MemoryStatus memory() const override { return {}; }
  std::optional<std::string> os_name() const override { return std::nullopt; }
  std::vector<platform::DiskEntry> disks() const override {
    std::vector<platform::DiskEntry> out;
    for (const auto& [mount, spins] : disks_) out.push_back({mount, 100, 50});
    return out;
  }
  std::vector<std::string> other_mounts() const override { return others_; }
  std::optional<bool> rotational(const std::string& mount_path) const override { return disks_.at(mount_path); }

 private:
  std::map<std::string, std::optional<bool>> disks_;
  std::vector<std::string> others_;
};

TEST(HashReadingTest, OneFileAtATimeOnlyOnADiskKnownToSpin) {
  // The root disk spins; a RAM file system mounted inside it is no disk at all.
  const FakeDisks reader({{"/", true}, {"/mnt/ssd", false}, {"/mnt/hdd", true}, {"/mnt/usb", std::nullopt}},
                         {"/dev/shm", "/mnt/nas"});
  const Canonicalizer as_given = [](const std::string& p) -> std::optional<std::string> { return p; };
  const struct {
    const char* folder;
    const char* disk;
    HashReading reading;
  } cases[] = {
      {"/mnt/hdd/games/updates/Srv", "rotational", HashReading::OneAtATime},
      {"/home/alex/.local/share/Halvane/updates/Srv", "rotational (root)", HashReading::OneAtATime},
      {"/mnt/ssd/games/updates/Srv", "solid-state", HashReading::Parallel},
      {"/dev/shm/games/updates/Srv", "RAM file system", HashReading::Parallel},
      {"/mnt/nas/games/updates/Srv", "network file system", HashReading::Parallel},
      {"/mnt/usb/games/updates/Srv", "not known", HashReading::Parallel},
      {"", "no folder", HashReading::Parallel},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hash_reading_for_folder(c.folder, reader, as_given), c.reading) << c.folder << " (" << c.disk << ")";
  EXPECT_EQ(hash_reading_for(true), HashReading::OneAtATime);
  EXPECT_EQ(hash_reading_for(false), HashReading::Parallel);
  EXPECT_EQ(hash_reading_for(std::nullopt), HashReading::Parallel);
  EXPECT_EQ(hash_reading_name(HashReading::OneAtATime), "one-at-a-time");
  EXPECT_EQ(hash_reading_name(HashReading::Parallel), "parallel");
}

// The plan and its log lines, as a comparable text.
struct PlanOutcome {
  std::vector<std::string> tasks;  // size path url dest md5
  std::set<std::string> fetched;   // the tasks' paths
  std::vector<std::string> manifest;
  uint64_t rejected = 0;
  std::vector<std::string> lines;  // message and path of every log line
  bool operator==(const PlanOutcome&) const = default;
};

PlanOutcome plan_with(const DownloadContext& context, const std::vector<FileInfo>& files, HashReading reading) {
  log::Capture logs;
  auto plan = build_download_plan(context, files, "http://h/srv/", reading);
  PlanOutcome out;
  for (const auto& t : plan.tasks)
    out.tasks.push_back(std::to_string(t.size.value_or(0)) + " " + t.path + " " + t.url + " " + t.dest.string() +
                        " " + t.md5.value_or("-"));
  for (const auto& t : plan.tasks) out.fetched.insert(t.path);
  out.manifest = plan.manifest_paths;
  out.rejected = plan.rejected;
  for (const auto& e : logs.events()) out.lines.push_back(e.message + " " + log::field(e, "path").value_or(""));
  return out;
}

TEST(HashReadingTest, ParallelHashingDecidesAsOneThreadDoes) {
  test::TempDir dir;
  SyncPolicies p;
  p.always = {"mods/"};
  p.once = {"config/"};
  p.hash_verify = {"mods/"};
  std::vector<FileInfo> files;
  std::set<std::string> fetched;
  // 48 checked files of a few sizes: right ones, changed bytes of the right length, wrong
  // lengths, missing ones, folders and links in their place, and entries without a usable digest.
  for (int i = 0; i < 48; ++i) {
    std::string rel = "mods/m" + std::to_string(i) + ".jar";
    std::string body(1000 + (i % 4) * 4096, static_cast<char>('a' + i % 26));
    std::optional<std::string> hash = test::md5_hex(body);
    bool fetch = true;
    switch (i % 8) {
      case 0:
      case 1: test::write_file(dir.path() / rel, body), fetch = false; break;
      case 2: test::write_file(dir.path() / rel, std::string(body.size(), '!')); break;
      case 3: test::write_file(dir.path() / rel, body + "x"); break;
      case 4: break;  // missing
      case 5: fs::create_directories(dir.path() / rel); break;
      case 6:
        test::write_file(dir.path() / "elsewhere" / rel, body);
        fs::create_directories((dir.path() / rel).parent_path());
        fs::create_symlink(dir.path() / "elsewhere" / rel, dir.path() / rel);
        break;
      case 7:
        test::write_file(dir.path() / rel, std::string(body.size(), '?'));
        hash = i % 16 == 7 ? std::optional<std::string>("not-a-digest") : std::nullopt;
        fetch = false;  // checked by size alone
        break;
    }
    if (fetch) fetched.insert(rel);
    files.push_back({rel, body.size(), hash});
  }
  // Once-files with their warning, and an unsafe entry, between the checked ones.
  fs::create_directories(dir.path() / "config" / "a.cfg");
  files.insert(files.begin() + 10, FileInfo{"config/a.cfg", 1000, std::nullopt});
  files.insert(files.begin() + 20, FileInfo{"config/b.cfg", 5097, std::nullopt});
  files.insert(files.begin() + 30, FileInfo{"../evil.jar", 1000, std::nullopt});
  fetched.insert("config/b.cfg");

  DownloadContext context;
  context.download_dir = dir.path();
  context.server_id = "srv";
  context.rules = p;
  auto one = plan_with(context, files, HashReading::OneAtATime);
  auto several = plan_with(context, files, HashReading::Parallel);
  EXPECT_EQ(several, one);
  EXPECT_EQ(several.fetched, fetched);
  EXPECT_EQ(several.rejected, 1u);
  EXPECT_EQ(several.lines, (std::vector<std::string>{"download: unsafe path in manifest, skipped ../evil.jar",
                                                     "download: folder sits where a file is expected, kept config/a.cfg"}));
}

}  // namespace
}  // namespace hv
