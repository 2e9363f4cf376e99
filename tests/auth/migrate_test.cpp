/*
 * Runs migrate_legacy_token() on a config.json in a temporary app data folder and checks what it
 * leaves behind: the keyring entry, the bytes of the file and the log. Each test writes the file,
 * and where needed the entry, before the call, and reads the entry with stored(), which still
 * works while the store is told to refuse. Together the cases fix the order of the step: the token
 * reaches the store before its keys leave the file, so a refusal by the store loses nothing.
 */
#include "auth/migrate.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "auth/keyring_fixture.hpp"
#include "core/logging/capture.hpp"
#include "support/env.hpp"

namespace hv {
namespace {

// The sandbox empties the entry as each test starts, so a test that expects an earlier token has
// to put it there itself.
class MigrateTest : public ::testing::Test {
 protected:
  std::filesystem::path config() const { return appdata.app_dir() / "config.json"; }
  test::TempAppData appdata;
  test::KeyringSandbox keyring;
  log::Capture logs;
};

TEST_F(MigrateTest, LeavesFilesWithoutLegacyKeysAlone) {
  // No file at all.
  ASSERT_TRUE(migrate_legacy_token().ok());
  EXPECT_FALSE(std::filesystem::exists(config()));

  // None of these is a JSON object with a legacy key, so each must come back byte for byte. The
  // fourth is a valid object with uneven spacing: had it been parsed and written again, the
  // spacing would be lost.
  const char* untouched[] = {
      "not json {",
      "[\"authToken\", \"x\"]",
      "{\"authToken\":\"x\"} trailing",
      "{ \"gamePath\" : \"C:\\\\Games\",\n\"ramAllocation\": 4 }\n",
      "",
  };
  for (const char* text : untouched) {
    test::write_file(config(), text);
    ASSERT_TRUE(migrate_legacy_token().ok()) << text;
    EXPECT_EQ(test::read_file(config()), text);
  }
  EXPECT_FALSE(keyring.store->stored());
  EXPECT_TRUE(logs.events().empty());
}

// A config.json that cannot be read at all (here a folder in its place, whose read fails
// after the open succeeded) is nothing to move: the step succeeds and leaves it as it is.
TEST_F(MigrateTest, AnUnreadableFileIsNothingToMove) {
  std::filesystem::create_directories(config());
  auto migrated = migrate_legacy_token();
  EXPECT_TRUE(migrated.ok());
  EXPECT_TRUE(std::filesystem::is_directory(config()));
  EXPECT_FALSE(keyring.store->stored());
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(MigrateTest, MovesTheFirstNonEmptyTokenAndRewritesTheFileSorted) {
  // The file opens with a UTF-8 byte order mark, which must not stop the parsing and is gone
  // afterwards. The empty authToken is passed over, so auth_token supplies the value, and both
  // keys are dropped. Objects are sorted at every depth, while the array keeps its order.
  test::write_file(config(), "\xEF\xBB\xBF{\"zeta\":1,\"authToken\":\"\",\"alpha\":{\"b\":true,\"a\":[1,\"\xD1\x8F\"]},"
                             "\"auth_token\":\"tok-123\",\"gamePath\":\"C:\\\\G\"}");
  ASSERT_TRUE(migrate_legacy_token().ok());
  EXPECT_EQ(keyring.store->stored(), "tok-123");
  EXPECT_EQ(test::read_file(config()),
            "{\n  \"alpha\": {\n    \"a\": [\n      1,\n      \"\xD1\x8F\"\n    ],\n    \"b\": true\n  },\n"
            "  \"gamePath\": \"C:\\\\G\",\n  \"zeta\": 1\n}");
  auto line = logs.find("auth: token from config.json moved to keyring");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->target, "halvane_lib::auth");
  EXPECT_EQ(line->level, log::Level::Info);
  for (const auto& e : logs.events())
    for (const auto& f : e.fields) EXPECT_EQ(f.value.find("tok-123"), std::string::npos);
}

TEST_F(MigrateTest, OnlyTheFirstUsableValueCounts) {
  struct Case {
    const char* text;
    std::optional<std::string> stored;
  };
  // A value that is not a non-empty string is skipped: with 5 in authToken, "second" is stored.
  // Both keys go even when neither can be used, so every case ends as {}.
  const Case cases[] = {
      {R"({"authToken":"first","auth_token":"second"})", "first"},
      {R"({"authToken":5,"auth_token":"second"})", "second"},
      {R"({"authToken":null})", std::nullopt},
      {R"({"auth_token":["x"]})", std::nullopt},
      {R"({"authToken":""})", std::nullopt},
  };
  for (const auto& c : cases) {
    // Without this the token of the case before would still be stored and would win over the one
    // in the file.
    keyring.store->wipe();
    test::write_file(config(), c.text);
    ASSERT_TRUE(migrate_legacy_token().ok()) << c.text;
    EXPECT_EQ(keyring.store->stored(), c.stored) << c.text;
    EXPECT_EQ(test::read_file(config()), "{}") << c.text;
  }
}

TEST_F(MigrateTest, ATokenAlreadyStoredWins) {
  keyring.store->put("kept");
  test::write_file(config(), R"({"authToken":"from-file","debugMode":true})");
  ASSERT_TRUE(migrate_legacy_token().ok());
  EXPECT_EQ(keyring.store->stored(), "kept");
  EXPECT_EQ(test::read_file(config()), "{\n  \"debugMode\": true\n}");
  EXPECT_EQ(logs.count("auth: token from config.json moved to keyring"), 0u);
}

TEST_F(MigrateTest, StoreFailuresKeepTheKeysForTheNextStart) {
  const std::string text = R"({"authToken":"tok","ramAllocation":4})";
  test::write_file(config(), text);
  // One refusal at a time, lifted before the checks, so that the second pass meets only the
  // refused write. The file has to stay identical in both, since it still holds the only copy of
  // the token.
  for (auto* flag : {&keyring.store->refuse_reads, &keyring.store->refuse_writes}) {
    *flag = true;
    auto r = migrate_legacy_token();
    *flag = false;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), LauncherError::Kind::Keyring);
    EXPECT_EQ(test::read_file(config()), text);
  }
  // The next start succeeds.
  ASSERT_TRUE(migrate_legacy_token().ok());
  EXPECT_EQ(keyring.store->stored(), "tok");
  EXPECT_EQ(test::read_file(config()), "{\n  \"ramAllocation\": 4\n}");
}

TEST_F(MigrateTest, AFailedWriteIsAnIoErrorAndLeavesTheFile) {
  const std::string text = R"({"auth_token":"tok"})";
  // A data folder where config.json reads but its temporary file cannot be created.
  const auto deep = test::appdata_at_path_limit(appdata.root());
  test::EnvGuard at_limit("APPDATA", deep.string());
  const auto file = deep / "Halvane" / "config.json";
  test::write_file(file, text);
  auto r = migrate_legacy_token();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::Io);
  EXPECT_EQ(test::read_file(file), text);
}

}  // namespace
}  // namespace hv
