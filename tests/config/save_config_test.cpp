/*
 * Exercises save_config, which reads the stored settings, applies the fields present in a
 * LauncherConfigUpdate and replaces config.json through a temporary file and a rename. The tests
 * provoke a failure at each stage (read, text, folder, temporary file, rename) and check that the
 * old content survives and what is logged. write_file_atomic is also tested on its own, where it
 * returns the raw error code and not the message save_config gives. The last test holds
 * CONFIG_LOCK to show that a save waits for it.
 */
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "core/logging/capture.hpp"
#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kWriteFailed = "config: config.json could not be written";

// EXPECT is used because ASSERT needs a function returning void. Text that does not parse marks
// the test as failed and yields an empty update, so the caller can go on.
LauncherConfigUpdate update_from(const char* text) {
  auto u = json::from_text<LauncherConfigUpdate>(text);
  EXPECT_TRUE(u.ok()) << text;
  return u.ok() ? std::move(u).value() : LauncherConfigUpdate{};
}

class SaveConfigTest : public ::testing::Test {
 protected:
  fs::path config() const { return app.app_dir() / "config.json"; }
  // Holds the process id, so two processes saving at once do not share this name; it has to match
  // atomic_temp_path.
  fs::path temp() const { return app.app_dir() / ("config.json." + std::to_string(::getpid()) + ".tmp"); }
  // Names are sorted because directory_iterator gives no fixed order, which lets tests compare
  // against a literal list. The folder must exist, or the iterator throws.
  std::vector<fs::path> folder_entries() const {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(app.app_dir())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempAppData app;
  log::Capture cap;
};

TEST_F(SaveConfigTest, WritesTheExactFormat) {
  test::write_file(config(), R"({"gamePath":"C:\\Games","ramAllocation":8,"optionalModsState":[
      {"serverId":1,"categoryStates":[{"categoryId":"a","selectedModId":"b"},{"categoryId":2,"enabledMods":[]},
      {"categoryId":"n"},{"categoryId":"m","enabledMods":["x","y"]}]}]})");
  // One changed field still rewrites the whole file, so the compact input with numeric ids comes
  // out indented, with ids as text and no newline at the end. A choice without a value is left
  // out, while an empty enabledMods list is kept as [].
  ASSERT_TRUE(save_config(update_from(R"({"debugMode":true})")).ok());
  EXPECT_EQ(test::read_file(config()),
            "{\n"
            "  \"gamePath\": \"C:\\\\Games\",\n"
            "  \"ramAllocation\": 8,\n"
            "  \"debugMode\": true,\n"
            "  \"optionalModsState\": [\n"
            "    {\n"
            "      \"serverId\": \"1\",\n"
            "      \"categoryStates\": [\n"
            "        {\n"
            "          \"categoryId\": \"a\",\n"
            "          \"selectedModId\": \"b\"\n"
            "        },\n"
            "        {\n"
            "          \"categoryId\": \"2\",\n"
            "          \"enabledMods\": []\n"
            "        },\n"
            "        {\n"
            "          \"categoryId\": \"n\"\n"
            "        },\n"
            "        {\n"
            "          \"categoryId\": \"m\",\n"
            "          \"enabledMods\": [\n"
            "            \"x\",\n"
            "            \"y\"\n"
            "          ]\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_TRUE(cap.events().empty());
  // A category with neither choice reads back as none for both.
  auto back = load_config();
  ASSERT_TRUE(back.ok());
  // Index 2 is the category "n", which was stored with its id alone.
  const auto& n = back->optional_mods_state.at(0).category_states.at(2);
  EXPECT_FALSE(n.selected_mod_id);
  EXPECT_FALSE(n.enabled_mods);
}

TEST_F(SaveConfigTest, UpdatesReplaceOnlyThePresentFields) {
  const std::string stored =
      R"({"gamePath":"/g","ramAllocation":6,"debugMode":true,"optionalModsState":[{"serverId":"s","categoryStates":[]}]})";
  struct Case {
    const char* update;
    LauncherConfig expected;
  };
  const std::vector<SavedModState> saved{{"s", {}}};
  // In an update null means "leave as it is", just like an absent key, although a stored file with
  // a null gamePath is refused. An empty list is a real value and clears the saved choices. The
  // array form works by position: [null, 1, null, null] turns ramAllocation from 6 into 1 and
  // keeps the other three.
  const Case cases[] = {
      {R"({"ramAllocation":4})", {"/g", 4, true, saved}},
      {R"({"optionalModsState":[]})", {"/g", 6, true, {}}},
      {R"({"gamePath":null})", {"/g", 6, true, saved}},
      {R"({})", {"/g", 6, true, saved}},
      {R"({"game_path":"/h","debug_mode":false})", {"/h", 6, false, saved}},
      {R"({"optional_mods_state":[{"server_id":7,"category_states":[["c"]]}]})",
       {"/g", 6, true, {{"7", {{"c", std::nullopt, std::nullopt}}}}}},
      {R"(["/x"])", {"/x", 6, true, saved}},
      {R"([null, 1, null, null])", {"/g", 1, true, saved}},
      {R"({"authToken":"secret","ramAllocation":2})", {"/g", 2, true, saved}},
  };
  for (const auto& c : cases) {
    // Restores the same starting file for each case, since the save before it has replaced the
    // content.
    test::write_file(config(), stored);
    ASSERT_TRUE(save_config(update_from(c.update)).ok()) << c.update;
    // Parsed directly and not through load_config, which would turn a badly written file into
    // defaults and hide the cause.
    auto got = json::from_text<LauncherConfig>(test::read_file(config()));
    ASSERT_TRUE(got.ok()) << c.update;
    EXPECT_EQ(*got, c.expected) << c.update;
  }
}

TEST_F(SaveConfigTest, UpdateRecordRefusesWhatTheRulesRefuse) {
  // Accepting null for a top-level field does not loosen the other rules: ranges, types,
  // duplicates, the limit of four elements and a required serverId still hold.
  const char* bad[] = {
      R"({"gamePath":"a","game_path":"b"})", R"({"ramAllocation":-1})",     R"({"ramAllocation":1.5})",
      R"({"ramAllocation":4294967296})",     R"({"debugMode":"yes"})",      R"([null,null,null,null,null])",
      R"({"optionalModsState":[{"serverId":null,"categoryStates":[]}]})",   R"("x")",
  };
  for (const char* text : bad) EXPECT_FALSE(json::from_text<LauncherConfigUpdate>(text).ok()) << text;
  // Already parsed (as the dispatcher hands it over): only the two forms together are a repeat.
  auto v = json::Json::parse(R"({"debugMode":true,"debug_mode":false})");
  EXPECT_FALSE(json::from_json<LauncherConfigUpdate>(v).ok());
}

TEST_F(SaveConfigTest, UnknownKeysAreGoneAfterASave) {
  test::write_file(config(), R"({"authToken":"abc","ramAllocation":5})");
  // Even an empty update rewrites the file from the parsed record, which has no place for unknown
  // keys, so they are dropped.
  ASSERT_TRUE(save_config({}).ok());
  auto text = test::read_file(config());
  EXPECT_EQ(text.find("authToken"), std::string::npos);
  EXPECT_NE(text.find("\"ramAllocation\": 5"), std::string::npos);
}

TEST_F(SaveConfigTest, MissingFileAndFolderGiveACompleteFileOfDefaults) {
  auto nested_root = app.root() / "deep" / "er";
  // Replaces the fixture's APPDATA for this test, so both the file's location and the default
  // gamePath come from nested_root, whose folders do not exist yet.
  test::EnvGuard g("APPDATA", nested_root.string());
  auto path = nested_root / "Halvane" / "config.json";
  ASSERT_TRUE(save_config(update_from(R"({"ramAllocation":4})")).ok());
  EXPECT_EQ(test::read_file(path), "{\n  \"gamePath\": \"" + (nested_root / "Halvane").string() +
                                       "\",\n  \"ramAllocation\": 4,\n  \"debugMode\": false,\n"
                                       "  \"optionalModsState\": []\n}");
}

TEST_F(SaveConfigTest, UnreadableFileIsMovedAsideAndTheChangeAppliedToDefaults) {
  test::write_file(config(), "\xEF\xBB\xBF");
  ASSERT_TRUE(save_config(update_from(R"({"debugMode":true})")).ok());
  // The refused content is moved away before the new file is written, so both files exist
  // afterwards and nothing of the original is lost.
  EXPECT_EQ(test::read_file(app.app_dir() / "config.json.broken"), "\xEF\xBB\xBF");
  auto got = load_config();
  ASSERT_TRUE(got.ok());
  auto expected = default_launcher_config();
  expected.debug_mode = true;
  EXPECT_EQ(*got, expected);
  EXPECT_TRUE(cap.find("config: unreadable config.json moved aside, using defaults"));
}

TEST_F(SaveConfigTest, ReadFailureWritesNothing) {
  // A folder in place of config.json makes the read fail. The save has to stop there, since going
  // on from defaults would overwrite settings that could not be read.
  fs::create_directories(config() / "inner");
  auto r = save_config(update_from(R"({"ramAllocation":4})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось прочитать настройки");
  EXPECT_TRUE(cap.find("config: config.json could not be read"));
  EXPECT_FALSE(cap.find(kWriteFailed));
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{"config.json"});
}

TEST_F(SaveConfigTest, AppDataFolderThatIsAFileFailsTheWrite) {
  test::write_file(app.app_dir(), "not a folder");
  auto r = save_config(update_from(R"({"ramAllocation":4})"));
  ASSERT_FALSE(r.ok());
  // The message is the one for writing: the read before it did not fail, and the save broke off
  // when the application folder was needed as a folder.
  EXPECT_EQ(r.error(), "Не удалось сохранить настройки");
  auto e = cap.find(kWriteFailed);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->level, log::Level::Error);
  EXPECT_EQ(e->target, "halvane_lib::config::settings");
  EXPECT_TRUE(log::field(*e, "error"));
  EXPECT_EQ(test::read_file(app.app_dir()), "not a folder");
}

TEST_F(SaveConfigTest, TemporaryFileThatCannotBeCreatedLeavesTheOldFile) {
  // config.json's path just fits the system's limit and the longer temporary name beside it
  // does not: the file reads, its temporary file cannot be created.
  const fs::path deep = test::appdata_at_path_limit(app.root());
  test::EnvGuard appdata("APPDATA", deep.string());
  const fs::path file = deep / "Halvane" / "config.json";
  // PATH_MAX counts the terminating null, so PATH_MAX - 1 characters is the longest path that
  // still opens. The temporary name adds the process id and ".tmp" and goes past it.
  ASSERT_EQ(file.native().size(), size_t{PATH_MAX - 1});
  const std::string old = "{\"ramAllocation\":3}";
  test::write_file(file, old);
  auto r = save_config(update_from(R"({"ramAllocation":4})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось сохранить настройки");
  EXPECT_EQ(test::read_file(file), old);
  auto e = cap.find(kWriteFailed);
  ASSERT_TRUE(e);
  EXPECT_EQ(log::field(*e, "error"), std::error_code(ENAMETOOLONG, std::generic_category()).message());
}

TEST_F(SaveConfigTest, SomethingAtTheTemporaryNameIsPassedOverAndLeftAlone) {
  // A leftover of a killed run with this process id, or a link to another file: the save
  // still succeeds, writes nothing through the link and leaves the leftover where it is.
  test::TempDir elsewhere;
  const fs::path victim = elsewhere.path() / "victim";
  test::write_file(victim, "someone else's file");
  test::write_file(config(), "{\"ramAllocation\":3}");
  // The first round puts a non-empty folder at the temporary name, the second a symbolic link to
  // the victim file.
  for (bool link : {false, true}) {
    if (link)
      fs::create_symlink(victim, temp());
    else
      fs::create_directories(temp() / "occupied");
    ASSERT_TRUE(save_config(update_from(R"({"ramAllocation":4})")).ok()) << link;
    EXPECT_NE(test::read_file(config()).find("\"ramAllocation\": 4"), std::string::npos) << link;
    // Opening the link for writing would have changed this file, which lies outside the
    // application folder.
    EXPECT_EQ(test::read_file(victim), "someone else's file");
    EXPECT_EQ(folder_entries(), (std::vector<fs::path>{"config.json", temp().filename()})) << link;
    // Removes the link itself and not its target, and clears the name for the next round.
    fs::remove_all(temp());
  }
}

// Clears the immutable attribute again so that the folder can be removed.
class ImmutableFile {
 public:
  // Remembers whether the attribute was set, since that depends on the file system and on the
  // rights of the process; callers have to check ok() before relying on it.
  explicit ImmutableFile(const fs::path& p) : path_(p) { ok_ = set(true); }
  // An immutable file cannot be deleted, so the attribute has to go before the temporary folder is
  // cleaned up. If it was never set there is nothing to undo.
  ~ImmutableFile() {
    if (ok_) set(false);
  }
  bool ok() const { return ok_; }

 private:
  bool set(bool on) {
    // Reading access is enough for the flag calls, and an immutable file could not be opened for
    // writing when the attribute is cleared.
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      // Changes one bit of the flags just read, so that other attributes of the file are written
      // back unchanged.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
  fs::path path_;
  bool ok_ = false;
};

TEST_F(SaveConfigTest, RenameOntoAFileThatCannotBeReplacedKeepsTheOldContent) {
  // An immutable config.json can be read but not replaced, even by root: the rename fails
  // after the temporary file was written.
  const std::string old = "{\"gamePath\":\"/old\"}";
  test::write_file(config(), old);
  // Being a local of the test body, it is destroyed before the fixture's app, so the attribute is
  // gone when the folder is removed.
  ImmutableFile lock(config());
  if (!lock.ok()) GTEST_SKIP() << "this file system does not support the immutable attribute";
  auto r = save_config(update_from(R"({"gamePath":"/new"})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось сохранить настройки");
  EXPECT_EQ(test::read_file(config()), old);
  // The new text had already been written when the rename failed, so the temporary file has to be
  // deleted on this path too.
  EXPECT_FALSE(fs::exists(temp()));
  EXPECT_EQ(folder_entries(), std::vector<fs::path>{"config.json"});
  auto e = cap.find(kWriteFailed);
  ASSERT_TRUE(e);
  EXPECT_EQ(log::field(*e, "error"), std::error_code(EPERM, std::generic_category()).message());
}

TEST_F(SaveConfigTest, TextThatIsNotUtf8CannotBeFormedAndIsAWriteFailure) {
  LauncherConfig c = default_launcher_config();
  // The byte 0xff occurs nowhere in valid UTF-8, so no JSON text can be formed from this path.
  c.game_path = "bad\xff";
  auto text = config_file_text(c);
  ASSERT_FALSE(text.ok());
  EXPECT_FALSE(text.error().empty());
  test::write_file(config(), "{}");
  LauncherConfigUpdate u;
  u.game_path = "bad\xff";
  auto r = save_config(u);
  ASSERT_FALSE(r.ok());
  // A failure to form the text reaches the caller with the same message as a disk error.
  EXPECT_EQ(r.error(), "Не удалось сохранить настройки");
  EXPECT_TRUE(cap.find(kWriteFailed));
  EXPECT_EQ(test::read_file(config()), "{}");
}

TEST(WriteFileAtomicTest, ReplacesTheFileAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  auto p = dir.path() / "a" / "b" / "config.json";
  // The first call creates the missing folders a and b, the second replaces an existing file.
  ASSERT_TRUE(write_file_atomic(p, "one").ok());
  ASSERT_TRUE(write_file_atomic(p, "two").ok());
  EXPECT_EQ(test::read_file(p), "two");
  EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator()), 1);
  EXPECT_EQ(atomic_temp_path(p).filename(), "config.json." + std::to_string(::getpid()) + ".tmp");
  EXPECT_EQ(broken_config_path(p).filename(), "config.json.broken");
}

TEST(WriteFileAtomicTest, FailedRenameDeletesTheTemporaryFileAndReturnsTheError) {
  test::TempDir dir;
  auto p = dir.path() / "config.json";
  fs::create_directories(p / "child");  // a non-empty folder cannot be replaced by a file
  auto r = write_file_atomic(p, "data");
  ASSERT_FALSE(r.ok());
  // Renaming a file onto a folder gives EISDIR, and the caller receives this code even though the
  // temporary file is deleted after the failure.
  EXPECT_EQ(r.error(), std::error_code(EISDIR, std::generic_category()));
  EXPECT_FALSE(fs::exists(atomic_temp_path(p)));
  EXPECT_TRUE(fs::is_directory(p / "child"));
}

TEST(WriteFileAtomicTest, ParentThroughAFileFailsBeforeAnyTemporaryFile) {
  test::TempDir dir;
  test::write_file(dir.path() / "file", "x");
  // "file" is a plain file, so no folder "sub" can be made beneath it and the write ends at that
  // step.
  auto r = write_file_atomic(dir.path() / "file" / "sub" / "config.json", "data");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(test::read_file(dir.path() / "file"), "x");
}

TEST(ConfigLockTest, SaveWaitsWhileAnotherHolderHasTheLock) {
  test::TempAppData app;
  // Taken before the thread starts, so the save cannot get ahead of it.
  std::unique_lock held(CONFIG_LOCK);
  std::atomic<bool> done{false};
  std::thread t([&] {
    EXPECT_TRUE(save_config(update_from(R"({"ramAllocation":2})")).ok());
    done = true;
  });
  // Gives the thread time to reach the lock; a slow start cannot make the two checks below fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  EXPECT_FALSE(fs::exists(app.app_dir() / "config.json"));
  // The lock has to be released before join, or the two threads would wait for each other forever.
  held.unlock();
  t.join();
  EXPECT_TRUE(done.load());
  std::lock_guard again(CONFIG_LOCK);  // released by save_config
}

}  // namespace
}  // namespace hv
