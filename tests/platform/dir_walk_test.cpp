#include "platform/dir_walk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "support/env.hpp"
#include "support/file_limit.hpp"

namespace hv::platform {
namespace {
namespace fs = std::filesystem;

struct Found {
  std::vector<std::string> rels;
  WalkReport report;
};

Found walk(const fs::path& root, WalkOptions options) {
  Found out;
  out.report = walk_files(root, options, [&](const WalkEntry& e) {
    out.rels.emplace_back(e.rel);
    return WalkStep::Continue;
  });
  return out;
}

std::set<std::string> as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

class DirWalkTest : public ::testing::TestWithParam<bool> {
 protected:
  WalkOptions options() const {
    WalkOptions o;
    o.parallel = GetParam();
    return o;
  }
  void files(std::initializer_list<std::string> paths) {
    for (const auto& p : paths) test::write_file(dir.path() / p, "x");
  }
  test::TempDir dir;
};

TEST_P(DirWalkTest, SkipsARefusedAndAVanishedFolderAndGoesOnWithTheirSiblings) {
  files({"a.txt", "first/b.txt", "gone/c.txt", "refused/d.txt", "refused/inner/e.txt", "last/f.txt", "last/deep/g.txt"});
  auto opts = options();
  std::mutex mu;
  std::vector<std::string> asked;
  opts.before_open = [&](std::string_view rel) {
    std::lock_guard lock(mu);
    asked.emplace_back(rel);
    if (rel == "gone") fs::remove_all(dir.path() / "gone");  // removed between listing and opening
    return rel != "refused";
  };
  auto found = walk(dir.path(), opts);
  EXPECT_TRUE(found.report.skipped);
  EXPECT_EQ(as_set(found.rels), (std::set<std::string>{"a.txt", "first/b.txt", "last/f.txt", "last/deep/g.txt"}));
  EXPECT_EQ(as_set(asked), (std::set<std::string>{"first", "gone", "refused", "last", "last/deep"}));
}

TEST_P(DirWalkTest, AFullWalkTakesFilesOnlyAndFollowsNoFolderLink) {
  files({"top.txt", "a/b/c/deep.txt", "..cache", "back\\slash.txt"});
  test::write_file(dir.path() / "elsewhere" / "inner.txt", "x");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "a" / "linked");
  fs::create_symlink(dir.path() / "top.txt", dir.path() / "file-link.txt");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling.txt");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  const std::set<std::string> plain = {"top.txt", "a/b/c/deep.txt", "..cache", "back\\slash.txt", "elsewhere/inner.txt"};

  auto found = walk(dir.path(), options());
  EXPECT_FALSE(found.report.skipped);
  EXPECT_EQ(found.rels.size(), plain.size());  // nothing twice
  EXPECT_EQ(as_set(found.rels), plain);

  auto opts = options();
  opts.file_test = FileTest::FollowLinks;  // a link to a file counts; a dangling one is no file, not a failure
  found = walk(dir.path(), opts);
  EXPECT_FALSE(found.report.skipped);
  auto with_link = plain;
  with_link.insert("file-link.txt");
  EXPECT_EQ(as_set(found.rels), with_link);
}

TEST_P(DirWalkTest, DepthLimitAndMissingRoot) {
  files({"one.txt", "d1/two.txt", "d1/d2/three.txt", "d1/d2/d3/four.txt"});
  auto opts = options();
  struct Case {
    int max_depth;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {1, {"one.txt"}},
      {2, {"one.txt", "d1/two.txt"}},
      {3, {"one.txt", "d1/two.txt", "d1/d2/three.txt"}},
      {0, {"one.txt", "d1/two.txt", "d1/d2/three.txt", "d1/d2/d3/four.txt"}},
  };
  for (const auto& c : cases) {
    opts.max_depth = c.max_depth;
    auto found = walk(dir.path(), opts);
    EXPECT_EQ(as_set(found.rels), c.expected) << c.max_depth;
    EXPECT_FALSE(found.report.skipped);
  }
  auto missing = walk(dir.path() / "nope", options());
  EXPECT_TRUE(missing.rels.empty());
  EXPECT_TRUE(missing.report.skipped);
  test::write_file(dir.path() / "plain-file", "x");
  EXPECT_TRUE(walk(dir.path() / "plain-file", options()).report.skipped);
}

TEST_P(DirWalkTest, StopEndsTheWalkAndDepthsAreCounted) {
  files({"x/y/z.txt"});
  int visits = 0, depth = 0;
  walk_files(dir.path(), options(), [&](const WalkEntry& e) {
    ++visits;
    depth = e.depth;
    EXPECT_EQ(e.name, "z.txt");
    return WalkStep::Stop;
  });
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(depth, 3);
  files({"a.txt", "b.txt", "c.txt"});
  visits = 0;
  walk_files(dir.path(), options(), [&](const WalkEntry&) { return ++visits == 2 ? WalkStep::Stop : WalkStep::Continue; });
  EXPECT_EQ(visits, 2);
}

// Many desktops start programs with a low limit of open files: a folder far wider than the limit
// is walked whole, the walk never holds more than a few descriptors at once, and it gives back
// every one it took.
TEST_P(DirWalkTest, AFolderWiderThanTheFileLimitIsWalkedWholeWithAFewDescriptors) {
  constexpr size_t kWide = 1500;
  for (size_t i = 0; i < kWide; ++i) test::write_file(dir.path() / "pack" / std::to_string(i) / "f.txt", "x");
  files({"top.txt"});
  const auto before = test::open_descriptors();
  auto opts = options();
  std::mutex mu;
  size_t most_open = 0;
  opts.before_open = [&](std::string_view) {
    auto now = test::open_descriptors();
    size_t open = now ? now->size() : SIZE_MAX;  // none left at all
    std::lock_guard lock(mu);
    most_open = std::max(most_open, open);
    return true;
  };
  Found found;
  {
    test::OpenFileLimit limit(256);
    found = walk(dir.path(), opts);
  }
  EXPECT_FALSE(found.report.skipped);
  EXPECT_EQ(found.rels.size(), kWide + 1);
  EXPECT_EQ(as_set(found.rels).count("pack/1499/f.txt"), 1u);
  // The root, one folder per reading thread, and the stream each of them reads through.
  ASSERT_TRUE(before);
  EXPECT_LE(most_open, before->size() + 20);
  EXPECT_EQ(test::open_descriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(SerialAndParallel, DirWalkTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Parallel" : "Serial"; });

TEST(DirWalkOrderTest, ParallelReadingVisitsInTheSerialOrder) {
  test::TempDir dir;
  for (int a = 0; a < 12; ++a)
    for (int b = 0; b < 6; ++b)
      for (int f = 0; f < 4; ++f)
        test::write_file(dir.path() / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("f" + std::to_string(f)), "x");
  for (int f = 0; f < 5; ++f) test::write_file(dir.path() / ("top" + std::to_string(f)), "x");
  WalkOptions serial, parallel;
  parallel.parallel = true;
  auto one = walk(dir.path(), serial).rels;
  auto many = walk(dir.path(), parallel).rels;
  EXPECT_EQ(one.size(), 12u * 6 * 4 + 5);
  EXPECT_EQ(one, many);
  // Depth first: everything under one folder comes in one unbroken run.
  std::map<std::string, std::vector<size_t>> under;
  for (size_t i = 0; i < one.size(); ++i)
    for (size_t slash = one[i].find('/'); slash != std::string::npos; slash = one[i].find('/', slash + 1))
      under[one[i].substr(0, slash + 1)].push_back(i);
  for (const auto& [folder, at] : under) EXPECT_EQ(at.back() - at.front() + 1, at.size()) << folder;
}

// What each found file's folder can do with it later, also after the walk let its handle go.
class WalkRemovalTest : public ::testing::Test {
 protected:
  struct Kept {
    WalkFolderPtr folder;
    std::string name;
    std::string rel;
  };
  std::vector<Kept> walk_and_keep(bool parallel) { return walk_and_keep(parallel, dir.path()); }
  static std::vector<Kept> walk_and_keep(bool parallel, const fs::path& root) {
    std::vector<Kept> out;
    WalkOptions o;
    o.parallel = parallel;
    walk_files(root, o, [&](const WalkEntry& e) {
      out.push_back({e.folder, std::string(e.name), std::string(e.rel)});
      return WalkStep::Continue;
    });
    return out;
  }
  static const Kept& find(const std::vector<Kept>& kept, const std::string& rel) {
    for (const auto& k : kept)
      if (k.rel == rel) return k;
    throw std::runtime_error("not found: " + rel);
  }
  test::TempDir dir;
};

TEST_F(WalkRemovalTest, RemovesExactlyTheFoundEntry) {
  test::write_file(dir.path() / "a\\b", "backslash name");
  test::write_file(dir.path() / "a" / "b", "other file");
  auto kept = walk_and_keep(false);
  const auto& odd = find(kept, "a\\b");
  EXPECT_FALSE(odd.folder->remove_file(odd.name));
  EXPECT_FALSE(fs::exists(dir.path() / "a\\b"));
  EXPECT_TRUE(fs::exists(dir.path() / "a" / "b"));
  // Gone already: the system's error comes back.
  EXPECT_EQ(odd.folder->remove_file(odd.name), std::errc::no_such_file_or_directory);
  // A folder put where the file was is refused, not removed.
  fs::create_directory(dir.path() / "a\\b");
  EXPECT_TRUE(odd.folder->remove_file(odd.name));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a\\b"));
}

TEST_F(WalkRemovalTest, EveryFolderOfAWideWalkCanRemoveItsFilesAndFollowsNoLink) {
  // More folders than any walk could keep open.
  for (int i = 0; i < 300; ++i) test::write_file(dir.path() / ("d" + std::to_string(i)) / "f.txt", "x");
  auto kept = walk_and_keep(true);
  ASSERT_EQ(kept.size(), 300u);
  for (const auto& k : kept) ASSERT_FALSE(k.folder->remove_file(k.name)) << k.rel;
  for (int i = 0; i < 300; ++i) EXPECT_FALSE(fs::exists(dir.path() / ("d" + std::to_string(i)) / "f.txt")) << i;

  // A folder swapped for a link after the walk: whatever its handle's state, nothing outside goes.
  for (int i = 0; i < 300; ++i) test::write_file(dir.path() / ("d" + std::to_string(i)) / "f.txt", "x");
  kept = walk_and_keep(true);
  test::TempDir outside;
  for (int i = 0; i < 300; ++i) {
    auto name = "d" + std::to_string(i);
    test::write_file(outside.path() / name / "f.txt", "keep me");
    fs::rename(dir.path() / name, dir.path() / (name + ".moved"));
    fs::create_directory_symlink(outside.path() / name, dir.path() / name);
  }
  for (const auto& k : kept) (void)k.folder->remove_file(k.name);
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(fs::exists(outside.path() / ("d" + std::to_string(i)) / "f.txt")) << i;
}

// Between the walk and the removal a folder may be moved away: a folder that no longer sits at its
// place under the walked folder has nothing removed in it, whatever is now at that place.
TEST_F(WalkRemovalTest, NothingIsRemovedInAFolderThatNoLongerSitsAtItsPlace) {
  using Swap = std::function<void(const fs::path& game, const fs::path& away)>;
  const auto move_out = [](const std::string& name) {
    return [name](const fs::path& game, const fs::path& away) { fs::rename(game / name, away / name); };
  };
  struct Case {
    const char* label;
    std::string rel;  // the file whose folder is moved
    Swap swap;
    std::vector<std::string> kept_away;  // files under `away` that must still be there
    std::vector<std::string> kept_home;  // files under the game folder that must still be there
  };
  const Case cases[] = {
      {"replaced by a link to where it went", "a/f.txt",
       [&](const fs::path& game, const fs::path& away) {
         move_out("a")(game, away);
         fs::create_directory_symlink(away / "a", game / "a");
       },
       {"a/f.txt"}, {}},
      {"moved out, nothing in its place", "a/f.txt", move_out("a"), {"a/f.txt"}, {}},
      {"replaced by another folder", "a/f.txt",
       [&](const fs::path& game, const fs::path& away) {
         move_out("a")(game, away);
         test::write_file(game / "a" / "f.txt", "not the file the walk found");
       },
       {"a/f.txt"}, {"a/f.txt"}},
      {"a folder above it replaced by a link", "b/c/f.txt",
       [&](const fs::path& game, const fs::path& away) {
         move_out("b")(game, away);
         fs::create_directory_symlink(away / "b", game / "b");
       },
       {"b/c/f.txt"}, {}},
  };
  for (bool parallel : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (parallel ? ", parallel" : ", serial"));
      test::TempDir game, away;
      for (const char* f : {"a/f.txt", "b/c/f.txt", "stays/f.txt"}) test::write_file(game.path() / f, "x");
      auto kept = walk_and_keep(parallel, game.path());
      c.swap(game.path(), away.path());
      const auto& moved = find(kept, c.rel);
      EXPECT_TRUE(moved.folder->remove_file(moved.name));
      for (const auto& f : c.kept_away) EXPECT_TRUE(fs::exists(away.path() / f)) << f;
      for (const auto& f : c.kept_home) EXPECT_TRUE(fs::exists(game.path() / f)) << f;
      // A folder left where it was still has its files removed.
      const auto& still = find(kept, "stays/f.txt");
      EXPECT_FALSE(still.folder->remove_file(still.name));
      EXPECT_FALSE(fs::exists(game.path() / "stays/f.txt"));
    }
  }
}

}  // namespace
}  // namespace hv::platform
