/*
 * Exercises load_config and read_config_file on config.json files written into temporary folders,
 * comparing the resulting LauncherConfig, the files left on disk and the captured log events. A
 * missing file gives defaults silently, and a readable one has its absent fields filled from the
 * defaults. Content that cannot be parsed is renamed to config.json.broken and replaced by
 * defaults with a warning, while a failing read returns an error and moves nothing. The last tests
 * leave the fixture and change the environment or the current folder, because the default game
 * path and the file's location both follow them.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "config/settings.hpp"
#include "core/app_data.hpp"
#include "core/logging/capture.hpp"
#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kTarget = "halvane_lib::config::settings";
constexpr std::string_view kMovedAside = "config: unreadable config.json moved aside, using defaults";

// Member order matters: cap is declared after app, so it is destroyed first and the temporary
// folder outlives the capture.
class ReadConfigTest : public ::testing::Test {
 protected:
  fs::path config() const { return app.app_dir() / "config.json"; }
  fs::path broken() const { return app.app_dir() / "config.json.broken"; }
  // Computed at each call, since the default game path follows the environment; the result matches
  // load_config while app's environment is in force.
  LauncherConfig defaults() const { return default_launcher_config(); }

  test::TempAppData app;
  log::Capture cap;
};

TEST_F(ReadConfigTest, MissingFileGivesDefaultsSilentlyAndWritesNothing) {
  auto c = load_config();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->game_path, app.app_dir().string());
  EXPECT_EQ(c->ram_allocation, 8u);
  EXPECT_FALSE(c->debug_mode);
  EXPECT_TRUE(c->optional_mods_state.empty());
  EXPECT_TRUE(cap.events().empty());
  // The application folder does not exist at the start of a test, and a read must not create it as
  // a side effect.
  EXPECT_FALSE(fs::exists(app.app_dir()));
}

TEST_F(ReadConfigTest, ReadsValuesAliasesArrayFormsAndBom) {
  struct Case {
    const char* name;
    std::string text;
    LauncherConfig expected;
  };
  // The default game path, expected in each case below that leaves gamePath out.
  const std::string d = app.app_dir().string();
  // Array elements are taken in the order gamePath, ramAllocation, debugMode, optionalModsState,
  // and a short array leaves the rest at their defaults: ["/a", 3] gives "/a", 3, false and no
  // saved choices. Numeric ids become text, so 12 is stored as "12" and 1.5 as "1.5". In a
  // category array the second place is selectedModId and the third enabledMods, so ["k2","m",null]
  // selects "m" and leaves the list unset.
  const Case cases[] = {
      {"camelCase", R"({"gamePath":"/g","ramAllocation":4,"debugMode":true,"optionalModsState":[]})", {"/g", 4, true, {}}},
      {"snake_case", R"({"game_path":"/g","ram_allocation":0,"debug_mode":true})", {"/g", 0, true, {}}},
      {"missing ramAllocation", R"({"gamePath":"rel","debugMode":true})", {"rel", 8, true, {}}},
      {"empty object", "{}", {d, 8, false, {}}},
      {"u32 maximum", R"({"ramAllocation":4294967295})", {d, 4294967295u, false, {}}},
      {"empty gamePath", R"({"gamePath":""})", {"", 8, false, {}}},
      {"byte-order mark", "\xEF\xBB\xBF{\"ramAllocation\":2}", {d, 2, false, {}}},
      {"array form, short", R"(["/a", 3])", {"/a", 3, false, {}}},
      {"array form, empty", "[]", {d, 8, false, {}}},
      {"unknown keys", R"({"authToken":"t","x":{"y":[1]},"ramAllocation":6})", {d, 6, false, {}}},
      {"whitespace after", "{}\n\t  ", {d, 8, false, {}}},
      {"saved choices",
       R"({"optionalModsState":[{"serverId":12,"categoryStates":[{"categoryId":1.5,"selectedModId":null},
          {"category_id":"c","enabled_mods":["a","b"]}, ["k"], ["k2","m",null]]},
          {"server_id":"s","category_states":[]}, ["s2", []]]})",
       {d,
        8,
        false,
        {{"12",
          {{"1.5", std::nullopt, std::nullopt},
           {"c", std::nullopt, std::vector<std::string>{"a", "b"}},
           {"k", std::nullopt, std::nullopt},
           {"k2", "m", std::nullopt}}},
         {"s", {}},
         {"s2", {}}}}},
  };
  for (const auto& c : cases) {
    test::write_file(config(), c.text);
    auto got = load_config();
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(*got, c.expected) << c.name;
    EXPECT_EQ(test::read_file(config()), c.text) << c.name << ": reading never changes the file";
  }
  // Unknown keys, aliases and a byte-order mark are all normal input, so none of the cases may log
  // anything.
  EXPECT_TRUE(cap.events().empty());
  EXPECT_FALSE(fs::exists(broken()));
}

TEST_F(ReadConfigTest, UnreadableFilesAreMovedAsideAndGiveDefaults) {
  struct Case {
    const char* name;
    std::string text;
    // An empty part is found in any text, so such a case only requires the error field to be
    // present and not empty.
    std::string error_part;  // found in the error field
  };
  // The two spellings of a key are one field, so gamePath beside game_path counts as a duplicate.
  // 4294967296 is one more than a u32 can hold. Five array elements are too many for the four
  // fields, and ["1"] is too short because categoryStates has no default. In the nesting case the
  // outer object is level 1, so its 128 brackets reach level 129, one past the limit.
  const Case cases[] = {
      {"zero bytes", "", ""},
      {"only a byte-order mark", "\xEF\xBB\xBF", ""},
      {"not JSON", "gamePath = C:\\Games", ""},
      {"gamePath null", R"({"gamePath":null})", "null"},
      {"fraction", R"({"ramAllocation":8.5})", "8.5"},
      {"negative", R"({"ramAllocation":-1})", "-1"},
      {"above u32", R"({"ramAllocation":4294967296})", "4294967296"},
      {"string ram", R"({"ramAllocation":"8"})", ""},
      {"both forms", R"({"gamePath":"a","game_path":"b"})", "duplicate field"},
      {"same key twice", R"({"debugMode":true,"debugMode":false})", "duplicate field"},
      {"nested duplicate", R"({"optionalModsState":[{"serverId":"1","server_id":"1","categoryStates":[]}]})",
       "duplicate field"},
      {"serverId true", R"({"optionalModsState":[{"serverId":true,"categoryStates":[]}]})",
       "expected string or number, got true"},
      {"categoryId object", R"({"optionalModsState":[{"serverId":"1","categoryStates":[{"categoryId":{}}]}]})",
       "expected string or number, got {}"},
      {"missing categoryStates", R"({"optionalModsState":[{"serverId":"1"}]})", "missing field"},
      {"missing categoryId", R"({"optionalModsState":[{"serverId":"1","categoryStates":[{}]}]})", "missing field"},
      {"SavedModState array too short", R"({"optionalModsState":[["1"]]})", "invalid length"},
      {"CategoryState array empty", R"({"optionalModsState":[["1",[[]]]]})", "invalid length"},
      {"array too long", R"(["/a",1,false,[],"x"])", "invalid length"},
      {"top level null", "null", ""},
      {"top level string", "\"x\"", ""},
      {"trailing text", "{} {}", ""},
      {"debugMode string", R"({"debugMode":"true"})", ""},
      {"optionalModsState null", R"({"optionalModsState":null})", "null"},
      {"enabledMods of numbers", R"({"optionalModsState":[["1",[["c",null,[1]]]]]})", ""},
      {"invalid UTF-8", "{\"gamePath\":\"\xff\"}", ""},
      {"nested past the limit", R"({"optionalModsState":)" + std::string(128, '[') + std::string(128, ']') + "}",
       "nesting deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    // Without this the events of earlier cases would break the check for exactly one event below.
    cap.clear();
    test::write_file(config(), c.text);
    auto got = load_config();
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(*got, defaults()) << c.name;
    // The file is renamed, not copied, so the next load finds no config.json and starts from
    // defaults silently.
    EXPECT_FALSE(fs::exists(config())) << c.name;
    EXPECT_EQ(test::read_file(broken()), c.text) << c.name << ": the latest unreadable file replaces the older one";
    auto e = cap.find(kMovedAside);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->level, log::Level::Warn);
    EXPECT_EQ(e->target, kTarget);
    EXPECT_EQ(log::field(*e, "backup"), broken().string()) << c.name;
    auto err = log::field(*e, "error");
    ASSERT_TRUE(err) << c.name;
    EXPECT_FALSE(err->empty()) << c.name;
    EXPECT_NE(err->find(c.error_part), std::string::npos) << c.name << ": " << *err;
    EXPECT_EQ(cap.events().size(), 1u) << c.name;
  }
}

// 200 KB of nothing but brackets once kept load_config busy for most of a minute.
TEST_F(ReadConfigTest, DeepNestingGivesTheDefaultsAtOnce) {
  // The array and the text stay valid JSON in shape; only the depth of 100000 makes the parser
  // refuse it.
  const std::string text = std::string(100000, '[') + std::string(100000, ']');
  test::write_file(config(), text);
  auto start = std::chrono::steady_clock::now();
  auto got = load_config();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, defaults());
  // A steady clock is used so that changes of the system time cannot distort the measured
  // duration.
  EXPECT_LT(took, std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(config()));
  EXPECT_EQ(test::read_file(broken()), text);
  auto e = cap.find(kMovedAside);
  ASSERT_TRUE(e);
  // Columns count from 1 and each bracket opens one level, so the first 128 are accepted and the
  // one at column 129 is refused. The parser stops there and does not walk the rest of the text.
  EXPECT_EQ(log::field(*e, "error"), "parse error at line 1, column 129: nesting deeper than 128 levels");
}

TEST_F(ReadConfigTest, StringOrNumberTextEndsWithTheValue) {
  test::write_file(config(), R"({"optionalModsState":[{"serverId":true,"categoryStates":[]}]})");
  ASSERT_TRUE(load_config().ok());
  auto e = cap.find(kMovedAside);
  ASSERT_TRUE(e);
  auto err = log::field(*e, "error").value_or("");
  const std::string tail = "expected string or number, got true";
  // Must come before the substr: with a shorter error the unsigned subtraction would wrap around
  // and substr would throw.
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

// The warnings may be kept or passed on, so a parse error must describe the place of the fault
// without repeating the text read so far. The cases cut the file inside the token itself and also
// after a complete token, where a later value is missing.
TEST_F(ReadConfigTest, FilesCutInsideATokenNeverQuoteItInTheWarnings) {
  const std::string token = "tok-Zq83Lm0Wd41Xv";
  struct Case {
    fs::path file;
    std::string text;
    std::string_view warning;
  };
  const Case cases[] = {
      {config(), R"({"gamePath":"/g","authToken":")" + token, kMovedAside},
      {config(), R"({"authToken":")" + token + R"(", "ramAllocation":)", kMovedAside},
      {app.app_dir() / "settings.json", R"({"api_base":"http://h","authToken":")" + token,
       "config: settings.json is unreadable, using defaults"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    cap.clear();
    test::write_file(c.file, c.text);
    // Each file has its own reader, and both have to keep the token out of their warnings.
    if (c.file == config()) ASSERT_TRUE(load_config().ok());
    else ASSERT_TRUE(read_api_settings().ok());
    auto e = cap.find(c.warning);
    ASSERT_TRUE(e);
    auto err = log::field(*e, "error").value_or("");
    EXPECT_NE(err.find("parse error"), std::string::npos) << err;
    // Searching for the fragment "Zq83" also catches a message that quotes just a part of the
    // token, and the loop covers every field of every event, not just the error field.
    for (const auto& ev : cap.events()) {
      EXPECT_EQ(ev.message.find("Zq83"), std::string::npos);
      for (const auto& f : ev.fields) EXPECT_EQ(f.value.find("Zq83"), std::string::npos) << f.name << "=" << f.value;
    }
  }
}

TEST_F(ReadConfigTest, FailedMoveAsideIsLoggedAndStillGivesDefaults) {
  // A non-empty folder named config.json.broken cannot be replaced by the rename.
  fs::create_directories(broken() / "keep");
  test::write_file(config(), "{broken");
  auto got = load_config();
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, defaults());
  // With the rename refused the unreadable file stays as it was, so a later load meets it again.
  EXPECT_EQ(test::read_file(config()), "{broken");
  auto e = cap.find("config: unreadable config.json could not be moved aside, using defaults");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->level, log::Level::Error);
  EXPECT_EQ(e->target, kTarget);
  EXPECT_TRUE(log::field(*e, "error"));
  // The event carries two causes: "error" tells why the content was refused and "rename_error" why
  // the move failed. Renaming a file onto a folder gives EISDIR.
  EXPECT_EQ(log::field(*e, "rename_error"), std::error_code(EISDIR, std::generic_category()).message());
  EXPECT_FALSE(cap.find(kMovedAside));
}

TEST_F(ReadConfigTest, FileThatCannotBeReadFailsWithTheReadMessage) {
  // A folder where the file must be: opening works, reading does not.
  fs::create_directories(config());
  auto got = load_config();
  ASSERT_FALSE(got.ok());
  // Here the caller gets an error and no defaults, because the content was never seen and may be
  // perfectly good.
  EXPECT_EQ(got.error(), "Не удалось прочитать настройки");
  auto e = cap.find("config: config.json could not be read");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->level, log::Level::Error);
  EXPECT_EQ(e->target, kTarget);
  EXPECT_EQ(log::field(*e, "error"), std::error_code(EISDIR, std::generic_category()).message());
  EXPECT_TRUE(fs::is_directory(config()));
  EXPECT_FALSE(fs::exists(broken()));
}

TEST_F(ReadConfigTest, CompactAnswerHasTheKeysInTableOrder) {
  // The input mixes both key spellings in a different order and leaves out ramAllocation. The
  // output has one spelling and a fixed order, includes the default 8, turns the id 3 into "3" and
  // omits selectedModId, which has no value.
  test::write_file(config(), R"({"optional_mods_state":[{"categoryStates":[{"enabledMods":["m"],"categoryId":3}],
      "serverId":"s"}],"debug_mode":true,"gamePath":"D:\\G"})");
  auto c = load_config();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(json::dump_compact(json::to_json(*c)),
            R"({"gamePath":"D:\\G","ramAllocation":8,"debugMode":true,"optionalModsState":[{"serverId":"s",)"
            R"("categoryStates":[{"categoryId":"3","enabledMods":["m"]}]}]})");
}

TEST_F(ReadConfigTest, ReadConfigFileTakesAnyPathAndNamesTheBackupAfterIt) {
  auto p = app.root() / "other" / "my.json";
  // Valid JSON, but 1 lands in the place of gamePath, which must be a string, so the file is
  // treated as unreadable.
  test::write_file(p, "[1]");
  auto got = read_config_file(p);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, defaults());
  EXPECT_TRUE(fs::exists(app.root() / "other" / "my.json.broken"));
}

TEST(ReadConfigFallbackTest, WithoutAnyDataFolderUsesTheRelativeFolder) {
  test::TempDir cwd;
  auto old = fs::current_path();
  // The fallback folder is relative, so the test moves into a temporary folder first; otherwise it
  // would look in whatever folder the tests were started from.
  fs::current_path(cwd.path());
  {
    // All three variables have to be unset, as each one could supply a data folder. The inner
    // scope puts them back before the current folder is restored.
    test::EnvGuard g("APPDATA", std::nullopt), xdg("XDG_DATA_HOME", std::nullopt), home("HOME", std::nullopt);
    auto rel = (fs::path("./.config") / "Halvane");
    auto c = load_config();
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->game_path, rel.string());
    // Written through the full path and read through the relative one; both name the same file
    // while cwd is the current folder.
    test::write_file(cwd.path() / ".config" / "Halvane" / "config.json", R"({"ramAllocation":3})");
    auto c2 = load_config();
    ASSERT_TRUE(c2.ok());
    EXPECT_EQ(c2->ram_allocation, 3u);
    EXPECT_EQ(c2->game_path, rel.string());
  }
  fs::current_path(old);
}

TEST(ReadConfigFallbackTest, DefaultGamePathFollowsTheEnvironmentAtEachRead) {
  test::TempDir a, b;
  {
    test::EnvGuard g("APPDATA", a.path().string());
    EXPECT_EQ(default_launcher_config().game_path, (a.path() / "Halvane").string());
  }
  {
    test::EnvGuard g("APPDATA", b.path().string());
    test::write_file(b.path() / "Halvane" / "config.json", "{\"debugMode\":true}");
    auto c = load_config();
    ASSERT_TRUE(c.ok());
    // The file sets debugMode alone, so the game path comes from the defaults and has to name the
    // second folder, not one remembered from the first block.
    EXPECT_EQ(c->game_path, (b.path() / "Halvane").string());
  }
}

}  // namespace
}  // namespace hv
