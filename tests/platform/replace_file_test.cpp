// The temporary-file-and-rename rule on real files, with something already at the temporary
// name: a leftover of a killed run with the same process id, or a link someone placed there.
// The write goes through a fresh file of its own; what was there is neither opened nor removed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/replace_file.hpp"
#include "support/env.hpp"

namespace hv::platform {
namespace {
namespace fs = std::filesystem;

struct Occupant {
  const char* name;
  // Puts something at `tmp`; `victim` is a file elsewhere that a link may point at.
  void (*place)(const fs::path& tmp, const fs::path& victim);
};

const Occupant kOccupants[] = {
    {"leftover file", [](const fs::path& tmp, const fs::path&) { test::write_file(tmp, "leftover"); }},
    {"leftover folder", [](const fs::path& tmp, const fs::path&) { fs::create_directories(tmp / "inside"); }},
    {"link to a file", [](const fs::path& tmp, const fs::path& victim) { fs::create_symlink(victim, tmp); }},
    {"link to nowhere", [](const fs::path& tmp, const fs::path& victim) {
       fs::create_symlink(victim.parent_path() / "absent", tmp);
     }},
};

class OccupiedTempNameTest : public ::testing::Test {
 protected:
  void SetUp() override { test::write_file(victim, "someone else's file"); }
  // Everything in the folder but `target`, with its kind, so a new temporary file would show.
  std::set<std::string> others(const fs::path& target) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path() != target) names.insert(e.path().filename().string() + (e.is_symlink() ? "@" : ""));
    return names;
  }
  // The occupant is still there as it was placed.
  void expect_untouched(const Occupant& o, const fs::path& tmp) {
    EXPECT_EQ(test::read_file(victim), "someone else's file") << o.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(tmp))) << o.name << ": the occupant was removed";
    if (fs::is_regular_file(fs::symlink_status(tmp))) {
      EXPECT_EQ(test::read_file(tmp), "leftover") << o.name;
    }
  }
  test::TempDir dir, elsewhere;
  fs::path victim = elsewhere.path() / "victim";
};

TEST_F(OccupiedTempNameTest, AWriteGoesThroughAFreshFileOfItsOwn) {
  for (const Occupant& o : kOccupants) {
    const fs::path path = dir.path() / "last_applied.txt";
    const fs::path tmp = temp_file_beside(path);
    o.place(tmp, victim);
    const auto before = others(path);
    EXPECT_FALSE(write_file_via_temp(path, tmp, "42")) << o.name;
    EXPECT_EQ(test::read_file(path), "42") << o.name;
    EXPECT_FALSE(fs::is_symlink(path)) << o.name;
    expect_untouched(o, tmp);
    EXPECT_EQ(others(path), before) << o.name << ": a temporary file stayed";
    fs::remove_all(tmp);
    fs::remove(path);
  }
}

TEST_F(OccupiedTempNameTest, ACopyGoesThroughAFreshFileOfItsOwn) {
  const fs::path build = elsewhere.path() / "portable";
  test::write_file(build, "the build");
  fs::permissions(build, fs::perms(0755));
  for (const Occupant& o : kOccupants) {
    const fs::path installed = dir.path() / "Halvane Launcher.exe";
    test::write_file(installed, "older build");
    const fs::path tmp = temp_file_beside(installed);
    o.place(tmp, victim);
    const auto before = others(installed);
    EXPECT_FALSE(copy_file_via_temp(build, installed, tmp)) << o.name;
    EXPECT_EQ(test::read_file(installed), "the build") << o.name;
    EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, fs::perms(0755)) << o.name;
    expect_untouched(o, tmp);
    EXPECT_EQ(others(installed), before) << o.name << ": a temporary file stayed";
    fs::remove_all(tmp);
  }
}

TEST_F(OccupiedTempNameTest, AFailedWriteRemovesOnlyItsOwnFile) {
  const fs::path path = dir.path() / "config.json";
  fs::create_directories(path / "child");  // a non-empty folder cannot be replaced by a file
  const fs::path tmp = temp_file_beside(path);
  test::write_file(tmp, "leftover");
  EXPECT_EQ(write_file_via_temp(path, tmp, "{}"), std::error_code(EISDIR, std::generic_category()));
  EXPECT_EQ(test::read_file(tmp), "leftover");
  EXPECT_EQ(others(path), std::set<std::string>{tmp.filename().string()});
}

}  // namespace
}  // namespace hv::platform
