/*
 * Runs the cleanup on real temporary folders and checks which files survive and what is logged. A
 * test lays out files, calls run with a manifest and rules, then looks at the folder and the
 * captured events. Most tests use the whole cleanup; one calls the walk, the choice of extra files
 * and the removal separately, so that it can change the folder in between. The log capture gathers
 * events across several runs in a test, so it has to be cleared where only the later ones should
 * count.
 */
#include "pipeline/cleanup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "support/file_limit.hpp"

namespace hv {
namespace {

namespace fs = std::filesystem;

// Googletest builds a new fixture object for each test, so folder, settings and captured events
// start fresh.
class CleanupTest : public ::testing::Test {
 protected:
  // Every file gets the same content, because these tests depend on names and not on what is
  // inside.
  void files(std::initializer_list<std::string> paths) {
    for (const auto& p : paths) test::write_file(dir.path() / p, "x");
  }
  // Lists files with the walk under test, so folders and links do not show up and a backslash in a
  // name appears as a slash. Tests that depend on those look at the file system directly.
  std::set<std::string> remaining() {
    std::set<std::string> out;
    for (const auto& f : collect_local_files(dir.path())) out.insert(f.path);
    return out;
  }
  // "srv" is the server id under which saved optional-mod choices are stored. Without cats there
  // are no optional mods to consider.
  void run(const std::vector<std::string>& manifest, const CleanupRules& rules,
           const std::vector<OptionalModCategory>* cats = nullptr) {
    cleanup_extra_files(dir.path(), manifest, rules, "srv", cats, settings);
  }
  test::TempDir dir;
  LauncherConfig settings;
  log::Capture logs;
};

TEST_F(CleanupTest, LegacyRemovesEveryUnlistedFileButJavaAndIgnored) {
  files({"mods/a.jar", "mods/old.jar", "Mods/A.JAR.bak", "java/bin/java", "JAVA/lib/x", "options.txt", "deep/x/y.txt"});
  fs::create_directories(dir.path() / "empty-folder");
  fs::create_symlink(dir.path() / "mods/a.jar", dir.path() / "link.jar");
  run({"mods/a.jar"}, LegacyRules{{"options.txt"}});
  EXPECT_EQ(remaining(), (std::set<std::string>{"mods/a.jar", "java/bin/java", "JAVA/lib/x", "options.txt"}));
  EXPECT_TRUE(fs::exists(dir.path() / "deep/x"));  // folders stay
  EXPECT_TRUE(fs::exists(dir.path() / "empty-folder"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.jar"));  // links are not files of the walk
  // The three are mods/old.jar, Mods/A.JAR.bak and deep/x/y.txt. The .bak file shares only the
  // start of its name with a listed file, which does not protect it.
  EXPECT_EQ(log::field(*logs.find("cleanup: removing extra files"), "count"), "3");
  EXPECT_TRUE(logs.find("cleanup: done"));
  auto counts = logs.find("cleanup: file counts");
  EXPECT_EQ(log::field(*counts, "manifest"), "1");
}

TEST_F(CleanupTest, ListedFilesMatchByPathKey) {
  files({"Mods/A.JAR"});
  // Listed and local names are compared without regard to case, so the only spelling on disk
  // counts as the listed file.
  run({"mods/a.jar"}, LegacyRules{});
  EXPECT_EQ(remaining(), std::set<std::string>{"Mods/A.JAR"});
  EXPECT_TRUE(logs.find("cleanup: no extra files found"));
}

TEST_F(CleanupTest, PoliciesRemoveOnlyWhatCleanupNames) {
  files({"mods/a.jar", "mods/a.jar.part", "mods/orphan.jar.part", "mods/extra.jar", "mods/keep.jar", "notes.txt",
         "mods/b.jar.PART"});
  SyncPolicies empty;
  empty.always = {"mods/"};
  // Even with no cleanup pattern, mods/a.jar.part goes, as the partial download of a listed file.
  // mods/orphan.jar.part stays, since the manifest has no orphan.jar.
  run({"mods/a.jar", "mods/b.jar"}, empty);
  EXPECT_EQ(remaining(), (std::set<std::string>{"mods/a.jar", "mods/orphan.jar.part", "mods/extra.jar",
                                                "mods/keep.jar", "notes.txt", "mods/b.jar.PART"}));
  SyncPolicies p = empty;
  p.cleanup = {"mods/"};
  p.cleanup_except = {"mods/keep.jar"};
  // Now the pattern takes the unlisted files under mods/, including both remaining part files. The
  // exception outweighs the pattern for keep.jar, and notes.txt lies outside it.
  run({"mods/a.jar", "mods/b.jar"}, p);
  EXPECT_EQ(remaining(), (std::set<std::string>{"mods/a.jar", "mods/keep.jar", "notes.txt"}));
}

TEST_F(CleanupTest, SwitchedOffOptionalModFiles) {
  std::vector<OptionalModCategory> cats = {
      {"c", "C", "", "multiple", {OptionalMod{"m", "M", {"mods/opt.jar", "mods/Other.jar"}, "", false}}}};
  // The saved state selects nothing in category "c", so the files of mod "m" count as switched
  // off.
  settings.optional_mods_state = {SavedModState{"srv", {CategoryState{"c", std::nullopt, std::nullopt}}}};
  files({"mods/opt.jar", "mods/other.jar"});
  // Both files are in the manifest, yet opt.jar is removed: being switched off outweighs being
  // listed.
  run({"mods/opt.jar", "mods/other.jar"}, LegacyRules{{"nothing"}}, &cats);
  // The mod lists Other.jar: the local other.jar differs in case and stays a listed file.
  EXPECT_EQ(remaining(), std::set<std::string>{"mods/other.jar"});

  files({"mods/opt.jar"});
  run({"mods/opt.jar"}, LegacyRules{{"mods/opt.jar"}}, &cats);
  EXPECT_TRUE(fs::exists(dir.path() / "mods/opt.jar"));  // ignoring protects it

  SyncPolicies p;
  p.always = {"x"};
  run({"mods/opt.jar"}, p, &cats);
  EXPECT_TRUE(fs::exists(dir.path() / "mods/opt.jar"));  // no cleanup pattern names it
  p.cleanup = {"mods/*.jar"};
  run({"mods/opt.jar"}, p, &cats);
  EXPECT_FALSE(fs::exists(dir.path() / "mods/opt.jar"));
}

TEST_F(CleanupTest, MissingFolderAndStepWithoutConfiguration) {
  // A missing folder is handled like an empty one, with nothing to remove and no failure.
  cleanup_extra_files(dir.path() / "nope", {}, LegacyRules{}, "srv", nullptr, settings);
  EXPECT_TRUE(logs.find("cleanup: no extra files found"));
  logs.clear();
  files({"stray.txt"});
  DownloadContext ctx;
  ctx.download_dir = dir.path();
  ctx.rules = LegacyRules{};
  // Without a server configuration the step does nothing at all, not even log. The stray file
  // shows this, as the empty manifest would make it extra.
  run_cleanup_step(ctx, {});
  EXPECT_TRUE(fs::exists(dir.path() / "stray.txt"));
  EXPECT_TRUE(logs.events().empty());
  // A default configuration is enough to turn the step on.
  ctx.server_config = ServerConfig{};
  run_cleanup_step(ctx, {});
  EXPECT_FALSE(fs::exists(dir.path() / "stray.txt"));
}

TEST_F(CleanupTest, ANameThatIsNotUtf8IsMatchedLossilyAndRemovedAsFound) {
  // The byte 0xff cannot occur in UTF-8. The lossy form replaces it with U+FFFD, the bytes ef bf
  // bd used below.
  test::write_file(dir.path() / "bad\xff.txt", "x");
  // Not listed: matched in its lossy form, removed under its own name.
  run({"other.txt"}, LegacyRules{});
  EXPECT_FALSE(fs::exists(dir.path() / "bad\xff.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "bad\xef\xbf\xbd.txt"));
  EXPECT_FALSE(logs.find("cleanup: failed to remove file"));

  // Its lossy form is a listed name: alone, it passes for that file...
  test::write_file(dir.path() / "bad\xff.txt", "x");
  run({"bad\xef\xbf\xbd.txt"}, LegacyRules{});
  EXPECT_TRUE(fs::exists(dir.path() / "bad\xff.txt"));
  // ...beside the file of that very name it is another spelling of it.
  test::write_file(dir.path() / "bad\xef\xbf\xbd.txt", "listed");
  run({"bad\xef\xbf\xbd.txt"}, LegacyRules{});
  EXPECT_FALSE(fs::exists(dir.path() / "bad\xff.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "bad\xef\xbf\xbd.txt"));
  EXPECT_FALSE(logs.find("cleanup: failed to remove file"));
}

TEST_F(CleanupTest, AFileThatCannotBeRemovedIsLoggedAndTheOthersGo) {
  // A file with another file mounted over it cannot be removed (the system says it is busy).
  files({"busy.txt", "other.txt"});
  test::TempDir source;
  test::write_file(source.path() / "over.txt", "y");
  std::string mount = "mount --bind '" + (source.path() / "over.txt").string() + "' '" + (dir.path() / "busy.txt").string() + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "bind mounts are not allowed here";
  run({}, LegacyRules{});
  std::string umount = "umount '" + (dir.path() / "busy.txt").string() + "'";
  // Unmounted before the first ASSERT, which could leave the test early and keep the mount in the
  // temporary folder. It also lets the last checks see the original busy.txt.
  EXPECT_EQ(std::system(umount.c_str()), 0);
  auto e = logs.find("cleanup: failed to remove file");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->level, log::Level::Error);
  EXPECT_EQ(log::field(*e, "path"), (dir.path() / "busy.txt").string());
  EXPECT_EQ(log::field(*e, "error"), std::make_error_code(std::errc::device_or_resource_busy).message());
  EXPECT_FALSE(fs::exists(dir.path() / "other.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "busy.txt"));
  EXPECT_TRUE(logs.find("cleanup: done"));
}

TEST_F(CleanupTest, ABackslashNameRemovesOnlyItselfNeverThroughALinkOrAFolder) {
  // "mods\\x.jar" reads as mods/x.jar, and mods is a link to a folder outside the game folder.
  test::TempDir outside;
  test::write_file(outside.path() / "x.jar", "must survive");
  fs::create_directory_symlink(outside.path(), dir.path() / "mods");
  // On Linux a backslash is an ordinary character in a name, so "saves\\" is a file that can stand
  // beside the folder saves.
  files({"mods\\x.jar", "saves\\", "config\\a.txt", "config/a.txt"});
  fs::create_directories(dir.path() / "saves");
  run({"config/a.txt"}, LegacyRules{});
  // Removing by the slash form, mods/x.jar, would go through the link and delete this file.
  EXPECT_TRUE(fs::exists(outside.path() / "x.jar"));
  EXPECT_FALSE(fs::exists(dir.path() / "mods\\x.jar"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "saves"));  // "saves\\" reads as a folder's name
  EXPECT_FALSE(fs::exists(dir.path() / "saves\\"));
  // Same key as the listed config/a.txt, which is there under its own name: another spelling.
  EXPECT_FALSE(fs::exists(dir.path() / "config\\a.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "config/a.txt"));
  // The three are the names with a backslash. The x.jar behind the link is not counted, because
  // the walk does not enter it.
  EXPECT_EQ(log::field(*logs.find("cleanup: removing extra files"), "count"), "3");
  EXPECT_FALSE(logs.find("cleanup: failed to remove file"));
}

TEST_F(CleanupTest, AnotherSpellingOfAListedFileGoesWhenTheListedNameIsThere) {
  struct Case {
    const char* label;
    std::vector<std::string> on_disk;
    CleanupRules rules;
    std::set<std::string> left;
  };
  SyncPolicies no_cleanup;
  no_cleanup.always = {"mods/"};
  SyncPolicies cleanup_mods = no_cleanup;
  cleanup_mods.cleanup = {"mods/"};
  // The manifest lists only mods/jei.jar. JEI.jar alone matches it by key and stays; once jei.jar
  // exists under its exact name, JEI.jar becomes extra, and the rules decide whether it may go.
  // The cases need a file system that tells upper from lower case.
  const Case cases[] = {
      {"both spellings, legacy", {"mods/JEI.jar", "mods/jei.jar"}, LegacyRules{}, {"mods/jei.jar"}},
      {"only the other spelling stays listed", {"mods/JEI.jar"}, LegacyRules{}, {"mods/JEI.jar"}},
      {"ignoring keeps it", {"mods/JEI.jar", "mods/jei.jar"}, LegacyRules{{"mods/JEI.jar"}}, {"mods/JEI.jar", "mods/jei.jar"}},
      {"policies without cleanup keep it", {"mods/JEI.jar", "mods/jei.jar"}, no_cleanup, {"mods/JEI.jar", "mods/jei.jar"}},
      {"policies cleaning mods remove it", {"mods/JEI.jar", "mods/jei.jar"}, cleanup_mods, {"mods/jei.jar"}},
      {"folder case differs", {"Mods/jei.jar", "mods/jei.jar"}, LegacyRules{}, {"mods/jei.jar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases share the fixture's folder, so it is emptied to keep one case's survivors out of
    // the next.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    for (const auto& f : c.on_disk) test::write_file(dir.path() / f, "x");
    run({"mods/jei.jar"}, c.rules);
    EXPECT_EQ(remaining(), c.left);
  }
}

TEST_F(CleanupTest, WalkTakesRegularFilesOnlyAndFollowsNoLink) {
  files({"top.txt", "a/b/c/deep.txt", "..cache", "back\\slash.txt"});
  test::write_file(dir.path() / "elsewhere" / "inner.txt", "x");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "a" / "linked");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  // A vector keeps duplicates that a set would hide: following the link would add
  // a/linked/inner.txt as a sixth entry.
  std::vector<std::string> v;
  for (const auto& f : collect_local_files(dir.path())) v.push_back(f.path);
  EXPECT_EQ(std::set<std::string>(v.begin(), v.end()),
            (std::set<std::string>{"top.txt", "a/b/c/deep.txt", "..cache", "back/slash.txt", "elsewhere/inner.txt"}));
  EXPECT_EQ(v.size(), 5u);  // nothing twice: the folder link is not walked
}

// Many desktops start programs with a low limit of open files; resource packs, shader packs and a
// world's region folders are often far wider than that.
TEST_F(CleanupTest, WideFoldersAreCleanedWholeUnderALowFileLimit) {
  // Far above the limit of 256 set below, so holding one open descriptor per subfolder would run
  // out.
  constexpr int kWide = 1500;
  struct Case {
    const char* label;
    std::vector<std::string> wide;  // folders of kWide subfolders, each with one extra file
  };
  const Case cases[] = {
      {"one wide folder", {"resourcepacks/pack"}},
      {"several beside mods", {"resourcepacks/pack", "shaderpacks/shaders", "saves/world/region"}},
  };
  const std::vector<std::string> listed = {"mods/a.jar", "mods/b.jar", "options.txt"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& p : listed) test::write_file(dir.path() / p, "x");
    for (const auto& w : c.wide)
      for (int i = 0; i < kWide; ++i) test::write_file(dir.path() / w / std::to_string(i) / "extra.txt", "x");
    logs.clear();
    // Compared again after the run, to show that the cleanup closed every descriptor it opened.
    const auto before = test::open_descriptors();
    ASSERT_TRUE(before);
    {
      // The limit lasts only for this block, so building the tree and counting the results are not
      // held to it.
      test::OpenFileLimit limit(256);
      run(listed, LegacyRules{});
    }
    EXPECT_EQ(test::open_descriptors(), before);
    EXPECT_EQ(remaining(), std::set<std::string>(listed.begin(), listed.end()));
    // One extra file per subfolder: 1500 for one wide folder, 4500 for three.
    EXPECT_EQ(log::field(*logs.find("cleanup: removing extra files"), "count"), std::to_string(kWide * c.wide.size()));
    EXPECT_FALSE(logs.find("cleanup: failed to remove file"));
  }
}

// A folder the walk found may be moved out of the game folder before the removal, a link to it
// put in its place: nothing is deleted in it, and the failure names the file.
TEST_F(CleanupTest, AFolderSwappedForALinkBeforeTheRemovalLosesNothing) {
  files({"mods/a.jar", "config/stray.cfg", "config/deep/old.cfg", "top-stray.txt"});
  // The walk has to come before the swap, so that its list still holds the two files under config.
  auto local = collect_local_files(dir.path());
  test::TempDir outside;
  fs::rename(dir.path() / "config", outside.path() / "config");
  fs::create_directory_symlink(outside.path() / "config", dir.path() / "config");

  const std::vector<std::string> manifest = {"mods/a.jar"};
  ExpectedFiles expected(manifest);
  CleanupRules rules = LegacyRules{};
  ExtraFileInputs in{expected, rules, "srv", nullptr, settings};
  auto extra = collect_extra_files(local, in);
  // stray.cfg, old.cfg and top-stray.txt are chosen from the earlier list, although config is now
  // a link.
  ASSERT_EQ(extra.size(), 3u);
  remove_extra_files(dir.path(), extra);

  EXPECT_TRUE(fs::exists(outside.path() / "config/stray.cfg"));
  EXPECT_TRUE(fs::exists(outside.path() / "config/deep/old.cfg"));
  EXPECT_FALSE(fs::exists(dir.path() / "top-stray.txt"));
  EXPECT_TRUE(fs::exists(dir.path() / "mods/a.jar"));
  std::set<std::string> failed;
  for (const auto& e : logs.events())
    if (e.message == "cleanup: failed to remove file") failed.insert(log::field(e, "path").value_or(""));
  // Failures are logged with the path inside the game folder, not the place the link leads to. An
  // event without a path would add an empty string and fail the comparison.
  EXPECT_EQ(failed, (std::set<std::string>{(dir.path() / "config/stray.cfg").string(),
                                           (dir.path() / "config/deep/old.cfg").string()}));
}

// Only the whole first path component counts, in either case: "java" alone matches, while
// "javax/x" and a java folder deeper down do not.
TEST(CleanupRulesTest, JavaPath) {
  for (auto p : {"java/bin/java", "Java/x", "JAVA", "java"}) EXPECT_TRUE(is_java_path(p)) << p;
  for (auto p : {"javax/x", "mods/java/x", "ajava"}) EXPECT_FALSE(is_java_path(p)) << p;
}

}  // namespace
}  // namespace hv
