#include "ipc/launch_game_command.hpp"

#include <gtest/gtest.h>

#include "auth/session.hpp"
#include "core/logging/capture.hpp"
#include "servers/service.hpp"
#include "support/env.hpp"

namespace hv {
namespace {

Server server_named(std::string id, std::string name) {
  Server s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.version = "1.12.2";
  return s;
}

TEST(LaunchGameCommandTest, ServerLookupNameWarningAndSettings) {
  test::TempAppData appdata;
  HeadlessApp app;
  ServersCache cache;
  store_servers(cache, SESSION_GENERATION.load(), {server_named("7", "Emberwild")});

  auto missing = launch_game_command(app, "8", "Emberwild", cache);
  EXPECT_EQ(missing.error(), "Сервер с ID 8 не найден");

  // A list of an older session is not consulted.
  ServersCache stale;
  store_servers(stale, SESSION_GENERATION.load() + 1000, {server_named("7", "Emberwild")});
  EXPECT_EQ(launch_game_command(app, "7", "Emberwild", stale).error(), "Сервер с ID 7 не найден");

  {
    log::Capture logs;
    // The cached server is launched: its empty game folder fails the launch's own file check.
    auto renamed = launch_game_command(app, "7", "Old name", cache);
    ASSERT_FALSE(renamed.ok());
    EXPECT_NE(renamed.error(), "Сервер с ID 7 не найден");
    ASSERT_EQ(logs.count("launch_game: server name differs from cache, using cached name"), 1u);
    auto warn = logs.find("launch_game: server name differs from cache, using cached name");
    EXPECT_EQ(warn->level, log::Level::Warn);
    EXPECT_EQ(log::field(*warn, "requested"), "Old name");
    EXPECT_EQ(log::field(*warn, "cached"), "Emberwild");
  }

  // Unreadable settings: a folder where config.json must be read.
  std::filesystem::create_directories(appdata.app_dir() / "config.json");
  EXPECT_EQ(launch_game_command(app, "8", "x", cache).error(), "Не удалось прочитать настройки");
}

// A game folder picked with ":" in it is refused by the launch, and the settings stay as the
// player saved them.
TEST(LaunchGameCommandTest, GameFolderWithAColonIsRefusedAndTheSettingsStay) {
  test::TempAppData appdata;
  HeadlessApp app;
  ServersCache cache;
  store_servers(cache, SESSION_GENERATION.load(), {server_named("7", "Emberwild")});
  auto picked = appdata.root() / "Minecraft: Modpacks";
  std::filesystem::create_directories(picked);
  std::string config = R"({"gamePath":")" + picked.string() + R"(","ramAllocation":6,"debugMode":false})";
  test::write_file(appdata.app_dir() / "config.json", config);

  auto refused = launch_game_command(app, "7", "Emberwild", cache);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Папка игры " + (picked / "updates" / "Emberwild").string() +
                                 " содержит символ «:», с которым Java не может запустить игру. Выберите в "
                                 "настройках папку без этого символа");
  EXPECT_EQ(test::read_file(appdata.app_dir() / "config.json"), config);
}

}  // namespace
}  // namespace hv
