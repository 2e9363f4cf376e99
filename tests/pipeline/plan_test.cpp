/*
 * Checks how a listed set of files becomes a download plan. The JSON answer supplies entries, the
 * server config selects a rule set, and a context joins both with the target folder and settings.
 * Planning drops unsafe, duplicate and partial-file paths, orders the rest by size, and compares
 * them with what is on disk. Accepted paths go to manifest_paths whether or not they need
 * fetching; only those to fetch become tasks. The tests share a fixture that gives each one its
 * own folder and log capture.
 */
#include "pipeline/plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/logging/capture.hpp"
#include "pipeline/paths.hpp"
#include "support/env.hpp"
#include "download_server.hpp"

namespace hv {
namespace {

namespace fs = std::filesystem;

class PlanTest : public ::testing::Test {
 protected:
  // Settings keep their defaults, so a test about optional mods has to fill them in itself, under
  // the server id "srv" used here.
  DownloadContext context(CleanupRules rules, std::optional<ServerConfig> config = std::nullopt) {
    DownloadContext c;
    c.download_dir = dir.path();
    c.server_id = "srv";
    c.rules = std::move(rules);
    c.server_config = std::move(config);
    return c;
  }
  std::vector<std::string> task_paths(const DownloadPlan& p) {
    std::vector<std::string> out;
    for (const auto& t : p.tasks) out.push_back(t.path);
    return out;
  }
  test::TempDir dir;
  log::Capture logs;
};

TEST_F(PlanTest, ReadsTheFileListAnswer) {
  auto r = json::from_text<FilesListResponse>(
      R"({"base_url":"http://h/srv/","files":[{"path":"a","size":1,"hash":null},{"path":"b","size":2,"hash":"X","x":1}],"y":2})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->base_url, "http://h/srv/");
  ASSERT_EQ(r->files.size(), 2u);
  EXPECT_FALSE(r->files[0].hash);
  EXPECT_EQ(r->files[1].hash, "X");
  // Each text breaks one requirement: the exact key base_url, a present file list, a size for
  // every entry, no repeated key, and a size that is not negative.
  for (auto bad : {R"({"baseUrl":"x","files":[]})", R"({"base_url":"x"})", R"({"base_url":"x","files":[{"path":"a"}]})",
                   R"({"base_url":"x","base_url":"y","files":[]})", R"({"base_url":"x","files":[{"path":"a","size":-1}]})"})
    EXPECT_FALSE(json::from_text<FilesListResponse>(bad).ok()) << bad;
  auto e = json::from_text<FilesListResponse>("5");
  ASSERT_FALSE(e.ok());
  EXPECT_NE(e.error().find("struct FilesListResponse"), std::string::npos) << e.error();
}

TEST_F(PlanTest, ChoosesTheRuleSet) {
  EXPECT_TRUE(std::holds_alternative<LegacyRules>(choose_cleanup_rules(std::nullopt)));
  ServerConfig cfg;
  cfg.ignoring = {"options.txt"};
  auto legacy = choose_cleanup_rules(cfg);
  ASSERT_TRUE(std::holds_alternative<LegacyRules>(legacy));
  EXPECT_EQ(std::get<LegacyRules>(legacy).ignoring, cfg.ignoring);
  cfg.sync_policies = SyncPolicies{};
  cfg.sync_policies->cleanup = {"mods/"};
  cfg.sync_policies->hash_verify = {"x"};
  // A policy object alone does not select the policy rules. With only cleanup and hash_verify
  // filled, the old ignoring list still decides; one player_data pattern is enough to switch over.
  EXPECT_TRUE(std::holds_alternative<LegacyRules>(choose_cleanup_rules(cfg)));  // only cleanup lists: absent
  cfg.sync_policies->player_data = {"saves/"};
  EXPECT_TRUE(std::holds_alternative<SyncPolicies>(choose_cleanup_rules(cfg)));

  Server s;
  s.id = "id1";
  s.config = cfg;
  LauncherConfig settings;
  settings.game_path = "/g";
  auto ctx = build_download_context("/g/updates/x", s, settings);
  EXPECT_EQ(ctx->download_dir, fs::path("/g/updates/x"));
  EXPECT_EQ(ctx->server_id, "id1");
  EXPECT_EQ(ctx->settings.game_path, "/g");
  EXPECT_TRUE(std::holds_alternative<SyncPolicies>(ctx->rules));
  EXPECT_EQ(ctx->server_config, cfg);
}

TEST_F(PlanTest, SortsLargestFirstStablyAndBuildsTasks) {
  // Sizes 5, 10, 5 put b first and leave a before c, because equal sizes keep their listed order.
  // The hash "bad" does not fail the entry; the task simply carries no MD5.
  auto plan = build_download_plan(context(LegacyRules{}),
                                  {{"a", 5, std::nullopt}, {"b", 10, "0123456789ABCDEF0123456789ABCDEF"}, {"c", 5, "bad"}},
                                  "http://h/srv/");
  EXPECT_EQ(task_paths(plan), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(plan.manifest_paths, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(plan.tasks[0].url, "http://h/srv/b");
  EXPECT_EQ(plan.tasks[0].dest, dir.path() / "b");
  EXPECT_EQ(plan.tasks[0].size, 10u);
  EXPECT_EQ(plan.tasks[0].md5, "0123456789abcdef0123456789abcdef");
  EXPECT_FALSE(plan.tasks[2].md5);
  // The URL is the base followed directly by the path, with no slash added, so the base has to end
  // in one.
  auto glued = build_download_plan(context(LegacyRules{}), {{"mods/a.jar", 1, std::nullopt}}, "http://h/srv");
  EXPECT_EQ(glued.tasks[0].url, "http://h/srvmods/a.jar");
}

TEST_F(PlanTest, UnsafeAndDuplicateEntries) {
  auto plan = build_download_plan(context(LegacyRules{}),
                                  {{"mods/A.jar", 100, std::nullopt}, {"MODS/a.jar", 200, std::nullopt},
                                   {"../evil.txt", 1, std::nullopt}, {"/abs.txt", 1, std::nullopt},
                                   {"mods\\a.jar", 1, std::nullopt}, {"mods//a.jar", 1, std::nullopt}},
                                  "u/");
  // The first two entries share one key, and duplicates are settled after sorting: the 200-byte
  // spelling comes first and stays, the 100-byte one is logged and skipped although it was listed
  // first.
  EXPECT_EQ(plan.manifest_paths, std::vector<std::string>{"MODS/a.jar"});
  EXPECT_EQ(task_paths(plan), std::vector<std::string>{"MODS/a.jar"});
  // Only the four unsafe paths count as rejected; the duplicate is not included. The backslash
  // spelling is refused as unsafe, not folded into a duplicate of the first entry.
  EXPECT_EQ(plan.rejected, 4u);
  EXPECT_EQ(logs.count("download: unsafe path in manifest, skipped"), 4u);
  auto dup = logs.find("download: duplicate path in manifest, skipped");
  ASSERT_TRUE(dup);
  EXPECT_EQ(log::field(*dup, "path"), "mods/A.jar");
}

TEST_F(PlanTest, EntriesNamedLikeAnotherEntrysPartialFile) {
  struct Case {
    std::vector<std::string> listed;
    std::vector<std::string> skipped;  // in plan order
  };
  // A path is skipped if removing ".part" gives the key of another safe entry, whatever the listed
  // order. A skipped entry still blocks the next one: d.part falls because of d, and d.part.part
  // because of d.part. Without such a partner, as with b.part, the suffix means nothing.
  const Case cases[] = {
      {{"a.jar", "a.jar.part"}, {"a.jar.part"}},
      {{"a.jar.part", "a.jar"}, {"a.jar.part"}},
      {{"MODS/A.JAR", "mods/a.jar.part"}, {"mods/a.jar.part"}},  // the other path by key
      {{"mods\\a.jar", "mods/a.jar.part"}, {}},  // the other path is unsafe: never fetched
      {{"d", "d.part", "d.part.part"}, {"d.part", "d.part.part"}},
      {{"b.part"}, {}},
      {{"c", "c.PART"}, {}},  // the partial file's suffix is written as it is
      {{"e.part", "f"}, {}},
  };
  for (const auto& c : cases) {
    // The capture lives for the whole test, so events of the previous case would otherwise be
    // counted again.
    logs.clear();
    std::vector<FileInfo> files;
    for (const auto& p : c.listed) files.push_back({p, 1, std::nullopt});
    auto plan = build_download_plan(context(LegacyRules{}), files, "u/");
    std::vector<std::string> skipped;
    for (const auto& e : logs.events())
      if (e.message == "download: partial file path in manifest, skipped") skipped.push_back(*log::field(e, "path"));
    EXPECT_EQ(skipped, c.skipped) << c.listed[0];
    const auto tasks = task_paths(plan);
    for (const auto& p : c.skipped) {
      EXPECT_EQ(std::count(plan.manifest_paths.begin(), plan.manifest_paths.end(), p), 0) << p;
      EXPECT_EQ(std::count(tasks.begin(), tasks.end(), p), 0) << p;
    }
    // Accepted, rejected and skipped entries must add up to the list, so no entry can vanish
    // without being accounted for.
    EXPECT_EQ(plan.manifest_paths.size() + plan.rejected + c.skipped.size(), c.listed.size()) << c.listed[0];
    EXPECT_EQ(plan.rejected, c.listed[0] == "mods\\a.jar" ? 1u : 0u) << c.listed[0];
  }
}

TEST_F(PlanTest, LargeListFindsEveryMissingOrWrongSizedFileInOrder) {
  // Enough entries for the size checks to be shared among threads.
  std::vector<FileInfo> files;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    std::string path = "d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".bin";
    files.push_back(FileInfo{path, 3, std::nullopt});
    // The branches are tried in order, so 77, divisible by 7 and 11, counts as missing. 11 gets
    // four bytes where three are listed, 13 gets a folder, and 1 gets a correct file that must not
    // be fetched. All sizes are 3, so the expected order is simply the listed one, even when
    // threads finish their checks in another order.
    if (i % 7 == 0) {
      expected.push_back(path);  // missing
    } else if (i % 11 == 0) {
      test::write_file(dir.path() / path, "four");  // wrong size
      expected.push_back(path);
    } else if (i % 13 == 0) {
      fs::create_directories(dir.path() / path);  // a folder where the file goes
      expected.push_back(path);
    } else {
      test::write_file(dir.path() / path, "abc");
    }
  }
  auto plan = build_download_plan(context(LegacyRules{}), files, "http://h/");
  EXPECT_EQ(task_paths(plan), expected);
  // Files already correct on disk have no task but remain in the manifest list.
  EXPECT_EQ(plan.manifest_paths.size(), 5000u);
  ASSERT_FALSE(plan.tasks.empty());
  EXPECT_EQ(plan.tasks[0].dest, dir.path() / "d0" / "f0.bin");
  EXPECT_EQ(plan.tasks[0].url, "http://h/d0/f0.bin");
}

TEST_F(PlanTest, ALongListOfMixedSizesIsFetchedLargestFirstInListedOrderWithinASize) {
  // Sizes from empty to beyond 4 GiB, many of them shared, none of the files on disk.
  std::vector<FileInfo> files;
  uint64_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    // A fixed seed and wrapping unsigned arithmetic give the same sizes on every run. About one in
    // five is large, below 2^44; the others lie between 0 and 49, so thousands of entries share
    // few sizes and any unstable ordering shows up.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    uint64_t size = (seed >> 33) % 5 == 0 ? (seed >> 20) : (seed >> 40) % 50;
    files.push_back(FileInfo{"f" + std::to_string(i), size, std::nullopt});
  }
  // Listed last but due first. The value needs the top bit of 64, so a signed comparison would
  // treat it as negative and a narrower one would cut it to zero.
  files.push_back(FileInfo{"huge", uint64_t{1} << 63, std::nullopt});
  auto sorted = files;
  // The standard stable sort serves as the reference: descending size, with listed order kept
  // among equals.
  std::stable_sort(sorted.begin(), sorted.end(), [](const FileInfo& a, const FileInfo& b) { return a.size > b.size; });
  std::vector<std::string> expected;
  for (const auto& f : sorted) expected.push_back(f.path);
  auto plan = build_download_plan(context(LegacyRules{}), files, "http://h/");
  EXPECT_EQ(task_paths(plan), expected);
  EXPECT_EQ(plan.manifest_paths, expected);
}

TEST_F(PlanTest, SizeChecksLookThroughALinkedFolder) {
  test::TempDir outside;
  test::write_file(outside.path() / "right.jar", "abc");
  test::write_file(outside.path() / "wrong.jar", "abcdef");
  // The files live outside the download folder and are reached only through the link. A check that
  // did not follow it would see right.jar as missing and fetch it again.
  fs::create_directory_symlink(outside.path(), dir.path() / "mods");
  test::write_file(dir.path() / "config" / "here.cfg", "abc");
  auto plan = build_download_plan(context(LegacyRules{}),
                                  {{"mods/right.jar", 3, std::nullopt},
                                   {"mods/wrong.jar", 3, std::nullopt},
                                   {"config/here.cfg", 3, std::nullopt}},
                                  "u/");
  EXPECT_EQ(task_paths(plan), std::vector<std::string>{"mods/wrong.jar"});
}

TEST_F(PlanTest, LegacyRules) {
  test::write_file(dir.path() / "options.txt", "12345");
  test::write_file(dir.path() / "empty.cfg", "");
  test::write_file(dir.path() / "same-size.jar", "xxxxx");
  test::write_file(dir.path() / "short.jar", "x");
  fs::create_directories(dir.path() / "folder.cfg");
  fs::create_directories(dir.path() / "checked.jar");
  // Patterns in the ignoring list mean fetch once: a non-empty copy stays whatever its size, so
  // options.txt with 5 bytes is left alone against a listed 1000. Other files are compared by size
  // only, which is why same-size.jar stays despite its different MD5. A folder is kept under a
  // once pattern but leads to a task for checked.jar.
  auto plan = build_download_plan(context(LegacyRules{{"*.txt", "*.cfg", "missing.dat"}}),
                                  {{"options.txt", 1000, std::nullopt},   // once: non-empty copy stays
                                   {"empty.cfg", 1000, std::nullopt},     // once: empty leftover replaced
                                   {"missing.dat", 10, std::nullopt},     // once: missing, fetched
                                   {"folder.cfg", 10, std::nullopt},      // once: a folder, kept
                                   {"same-size.jar", 5, test::md5_hex("other")},  // size only in Legacy
                                   {"short.jar", 5, std::nullopt},        // wrong size: fetched
                                   {"checked.jar", 5, std::nullopt}},     // a folder where a checked file goes
                                  "u/");
  // The tasks arrive sorted by size; a set leaves that order out of what this test asserts.
  std::set<std::string> got;
  for (auto& p : task_paths(plan)) got.insert(p);
  EXPECT_EQ(got, (std::set<std::string>{"empty.cfg", "missing.dat", "short.jar", "checked.jar"}));
  EXPECT_EQ(plan.manifest_paths.size(), 7u);
  auto w = logs.find("download: folder sits where a file is expected, kept");
  ASSERT_TRUE(w);
  EXPECT_EQ(log::field(*w, "path"), "folder.cfg");
}

TEST_F(PlanTest, PolicyRules) {
  // The lists overlap on purpose to fix their precedence: always, then once, then player data.
  // mods/config.toml matches the first two; were once to win, its 5-byte copy would stay instead
  // of being replaced by the listed 9 bytes. Hash checking adds to always rather than competing
  // with it: mods/a.jar has the right size and is fetched for its MD5 alone. saves/world.dat is
  // missing but belongs to the player, so it is not fetched.
  SyncPolicies p;
  p.always = {"mods/"};
  p.once = {"mods/config.toml", "config/"};
  p.player_data = {"saves/", "config/keep.txt"};
  p.hash_verify = {"mods/*.jar", "lib/"};
  test::write_file(dir.path() / "mods" / "config.toml", "12345");     // always wins over once: checked
  test::write_file(dir.path() / "mods" / "a.jar", "hello");           // hashVerify: MD5 differs
  test::write_file(dir.path() / "mods" / "b.jar", "hello");           // hashVerify: no valid hash, size only
  test::write_file(dir.path() / "config" / "c.txt", "x");             // once, non-empty: kept
  test::write_file(dir.path() / "lib" / "l.bin", "hello");            // hashVerify, MD5 right: kept
  auto plan = build_download_plan(context(p),
                                  {{"mods/config.toml", 9, std::nullopt},
                                   {"mods/a.jar", 5, test::md5_hex("other")},
                                   {"mods/b.jar", 5, "not-a-digest"},
                                   {"config/c.txt", 100, std::nullopt},
                                   {"config/keep.txt", 100, std::nullopt},
                                   {"saves/world.dat", 100, std::nullopt},
                                   {"lib/l.bin", 5, test::md5_hex("hello")}},
                                  "u/");
  std::set<std::string> got;
  for (auto& t : task_paths(plan)) got.insert(t);
  // config/keep.txt matches once before playerData: missing, so fetched.
  EXPECT_EQ(got, (std::set<std::string>{"mods/config.toml", "mods/a.jar", "config/keep.txt"}));
  EXPECT_EQ(plan.manifest_paths.size(), 7u);
}

TEST_F(PlanTest, SwitchedOffOptionalModIsListedButNotFetched) {
  ServerConfig cfg;
  cfg.optional_mods = {OptionalModCategory{"c", "C", "", "multiple",
                                           {OptionalMod{"m", "M", {"mods/opt.jar"}, "", false}}}};
  auto ctx = context(LegacyRules{}, cfg);
  // The state names the category but holds no choice, so the mod's own false flag decides. Without
  // this entry the category would have no saved state and the mod would count as enabled.
  ctx.settings.optional_mods_state = {SavedModState{"srv", {CategoryState{"c", std::nullopt, std::nullopt}}}};
  auto plan = build_download_plan(ctx, {{"mods/opt.jar", 3, std::nullopt}, {"mods/base.jar", 3, std::nullopt}}, "u/");
  EXPECT_EQ(task_paths(plan), std::vector<std::string>{"mods/base.jar"});
  EXPECT_EQ(plan.manifest_paths, (std::vector<std::string>{"mods/opt.jar", "mods/base.jar"}));
}

}  // namespace
}  // namespace hv
