// The command tool with a config.json that cannot be read: it starts and answers every command;
// the settings read fails with its own message and the rest works as usual.
#include <gtest/gtest.h>

#include "invoke_session.hpp"
#include "support/env.hpp"

namespace hv::e2e {
namespace {
namespace fs = std::filesystem;

TEST(UnreadableConfigTest, TheToolStartsAndTheSettingsReadReportsItsFailure) {
  test::TempDir appdata, home;
  fs::create_directories(appdata.path() / "Halvane" / "config.json");  // a folder where the file goes
  DevServiceProcess service({}, home.path() / "service.txt");
  ASSERT_FALSE(service.base().empty());
  InvokeSession session(appdata.path(), home.path(), service.base());

  auto config = session.call("load_config");
  ASSERT_TRUE(config) << "no answer\n" << session.log();
  EXPECT_EQ(*config, (CommandReply{false, "Не удалось прочитать настройки"})) << session.log();
  EXPECT_NE(session.log().find("ERROR config: config.json could not be read"), std::string::npos) << session.log();

  auto info = session.call("get_system_info");
  ASSERT_TRUE(info && info->ok) << session.log();
  EXPECT_EQ(info->value["version"], "2.2.0");
  auto login = session.call("login", {{"nickname", "demo"}, {"password", "demo-pass"}, {"useBackup", false}});
  ASSERT_TRUE(login) << session.log();
  EXPECT_EQ(*login, (CommandReply{true, {{"success", true}, {"requiresTwoFactor", false}}})) << session.log();
  EXPECT_TRUE(fs::is_directory(appdata.path() / "Halvane" / "config.json"));
}

}  // namespace
}  // namespace hv::e2e
