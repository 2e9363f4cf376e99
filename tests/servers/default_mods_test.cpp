/*
 * Checks which optional mods a server starts with and how that choice is saved. The first test
 * turns hand-built categories into default states and compares their JSON. The others pass server
 * lists to ensure_default_mod_states, then look at config.json in a temporary app folder, or at
 * the error text when it cannot be read or written. An entry is added for a server that has
 * categories and no saved entry; when no server needs one, the file is neither created nor
 * rewritten.
 */
#include "config/default_mod_states.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/logging/capture.hpp"
#include "support/env.hpp"

namespace hv {
namespace {

OptionalMod mod(const std::string& id, std::optional<bool> on) { return OptionalMod{id, id, {}, "", on}; }

// Without categories the server has no config at all, while an empty list gives it a config that
// offers nothing; neither may lead to a saved entry.
Server server_with(const std::string& id, std::optional<std::vector<OptionalModCategory>> categories) {
  Server s;
  s.id = id;
  s.name = id;
  if (categories) s.config = ServerConfig{*categories, {}, std::nullopt};
  return s;
}

std::string state_json(const CategoryState& s) { return json::dump_compact(json::to_json(s)); }

TEST(DefaultCategoryStateTest, FollowsTheCategoryType) {
  struct Case {
    OptionalModCategory category;
    const char* state;
  };
  // A single category takes the first mod marked true, so c1 gives b and not x; with none marked
  // it takes the first mod, as in c2, and with no mods an empty id. A multiple category lists the
  // mods marked true, and an unset mark counts as off. The type is matched by exact case, so
  // "Single" gets neither field.
  const Case cases[] = {
      {{"c1", "", "", "single", {mod("a", false), mod("b", true), mod("x", true)}}, R"({"categoryId":"c1","selectedModId":"b"})"},
      {{"c2", "", "", "single", {mod("a", false), mod("b", std::nullopt)}}, R"({"categoryId":"c2","selectedModId":"a"})"},
      {{"c3", "", "", "single", {}}, R"({"categoryId":"c3","selectedModId":""})"},
      {{"c4", "", "", "multiple", {mod("c", true), mod("d", false), mod("e", true), mod("f", std::nullopt)}},
       R"({"categoryId":"c4","enabledMods":["c","e"]})"},
      {{"c5", "", "", "multiple", {mod("d", false)}}, R"({"categoryId":"c5","enabledMods":[]})"},
      {{"c6", "", "", "multiple", {}}, R"({"categoryId":"c6","enabledMods":[]})"},
      {{"c7", "", "", "Single", {mod("a", true)}}, R"({"categoryId":"c7"})"},
      {{"c8", "", "", "", {mod("a", true)}}, R"({"categoryId":"c8"})"},
  };
  std::vector<OptionalModCategory> all;
  for (const auto& c : cases) {
    EXPECT_EQ(state_json(default_category_state(c.category)), c.state);
    all.push_back(c.category);
  }
  auto states = default_category_states(all);
  ASSERT_EQ(states.size(), all.size());
  // The list form must give the same states in the same order as the calls for one category.
  for (size_t i = 0; i < states.size(); ++i) EXPECT_EQ(state_json(states[i]), cases[i].state);
}

class EnsureDefaultsTest : public ::testing::Test {
 protected:
  std::filesystem::path config() const { return appdata.app_dir() / "config.json"; }
  test::TempAppData appdata;
  log::Capture logs;
};

TEST_F(EnsureDefaultsTest, AppendsEntriesForNewServersOnly) {
  const std::vector<OptionalModCategory> two = {
      {"look", "", "", "single", {mod("a", false), mod("b", true)}},
      {"extras", "", "", "multiple", {mod("c", true), mod("d", false), mod("e", true)}},
  };
  const std::vector<Server> servers = {
      server_with("none", std::nullopt),
      server_with("empty", std::vector<OptionalModCategory>{}),
      server_with("s1", two),
      server_with("s1", std::vector<OptionalModCategory>{{"other", "", "", "single", {mod("z", true)}}}),
  };
  ASSERT_TRUE(ensure_default_mod_states(servers).ok());
  const std::string text = test::read_file(config());
  EXPECT_EQ(text.find("\"none\""), std::string::npos);
  EXPECT_EQ(text.find("\"empty\""), std::string::npos);
  // The piece runs to the closing brace of the file, so it also fixes the two-space indent and
  // optionalModsState as the last key.
  EXPECT_NE(text.find("  \"optionalModsState\": [\n    {\n      \"serverId\": \"s1\",\n      \"categoryStates\": [\n"
                      "        {\n          \"categoryId\": \"look\",\n          \"selectedModId\": \"b\"\n        },\n"
                      "        {\n          \"categoryId\": \"extras\",\n          \"enabledMods\": [\n"
                      "            \"c\",\n            \"e\"\n          ]\n        }\n      ]\n    }\n  ]\n}"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\"other\""), std::string::npos);  // the id's second occurrence adds nothing
  EXPECT_NE(text.back(), '\n');
}

TEST_F(EnsureDefaultsTest, WritesNothingWhenNothingWasAppended) {
  const std::vector<OptionalModCategory> one = {{"c", "", "", "single", {mod("a", true)}}};
  // Nothing offers optional mods: no file comes into being.
  ASSERT_TRUE(ensure_default_mod_states({server_with("a", std::nullopt)}).ok());
  EXPECT_FALSE(std::filesystem::exists(config()));

  // A saved entry written with the number 12 matches the server "12"; the file stays as it is.
  const std::string saved =
      "{\"ramAllocation\": 6, \"unknownKey\": 1,\n \"optionalModsState\": [{\"serverId\": 12, \"categoryStates\": []}]}";
  // The uneven spacing of this text would not survive a rewrite, so the comparison below shows
  // that the file was left alone.
  test::write_file(config(), saved);
  ASSERT_TRUE(ensure_default_mod_states({server_with("12", one), server_with("x", std::nullopt)}).ok());
  EXPECT_EQ(test::read_file(config()), saved);

  // A new server is appended after the existing entry, which stays untouched.
  ASSERT_TRUE(ensure_default_mod_states({server_with("12", one), server_with("13", one)}).ok());
  const std::string text = test::read_file(config());
  EXPECT_NE(text.find("\"ramAllocation\": 6"), std::string::npos);
  // Writing the file turns the id 12 into a string, but its list of states stays empty although
  // the server offers a category.
  auto twelve = text.find("\"serverId\": \"12\",\n      \"categoryStates\": []");
  auto thirteen = text.find("\"serverId\": \"13\"");
  EXPECT_NE(twelve, std::string::npos) << text;
  // Needed besides the order check: npos is the largest value, so a missing entry for 13 would
  // pass the comparison.
  EXPECT_NE(thirteen, std::string::npos) << text;
  EXPECT_LT(twelve, thirteen);
}

TEST_F(EnsureDefaultsTest, FailuresGiveTheSettingsTexts) {
  // One category, even without mods, gives an entry to append, so the call gets as far as writing.
  const std::vector<Server> servers = {server_with("s", std::vector<OptionalModCategory>{{"c", "", "", "multiple", {}}})};
  {
    // A data folder where the temporary file cannot be created: the write fails and config.json
    // stays missing.
    const auto deep = test::appdata_at_path_limit(appdata.root());
    // The guard ends with this block, so the second half works in the fixture's own folder again.
    test::EnvGuard at_limit("APPDATA", deep.string());
    auto r = ensure_default_mod_states(servers);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Не удалось сохранить настройки");
    auto line = logs.find("config: config.json could not be written");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, log::Level::Error);
    EXPECT_EQ(line->target, "halvane_lib::config::settings");
    EXPECT_FALSE(std::filesystem::exists(deep / "Halvane" / "config.json"));
  }

  // config.json that cannot be read (a folder in its place).
  std::filesystem::create_directories(config());
  auto r = ensure_default_mod_states(servers);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось прочитать настройки");
}

}  // namespace
}  // namespace hv
