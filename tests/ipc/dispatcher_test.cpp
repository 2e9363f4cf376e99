/*
 * Runs launcher commands by name through invoke_handler and compares each answer, an ok flag with
 * a JSON value, against exact values and user-facing texts. Most tests use a helper that builds a
 * new runtime, app and servers cache for each command, so whatever one command leaves for the next
 * must live outside that context. Tests that touch settings or accounts set up a temporary app
 * folder first, and those that need the service point LAUNCHER_API_BASE at a local HTTP server
 * before their first command. The last test reads arguments directly, without running a command.
 */
#include "ipc/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>

#include "ipc/arguments.hpp"
#include "servers/service.hpp"
#include "auth/keyring_fixture.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

namespace hv {
namespace {

// Runs one command to its answer, whichever thread gives it. The wait has no time limit, so a
// handler that never answers hangs the test instead of failing it.
Answer call(std::string_view name, const json::Json& args = json::Json::object()) {
  Runtime rt(Runtime::Sizes{2, 2});
  HeadlessApp app;
  CommandContext ctx{rt, app, std::make_shared<ServersCache>()};
  std::promise<Answer> p;
  int answers = 0;
  invoke_handler(ctx, name, args, [&](Answer a) {
    // Counted before the promise is set, so the new count is visible to the waiting thread once
    // get returns.
    ++answers;
    p.set_value(std::move(a));
  });
  auto a = p.get_future().get();
  // The callback refers to locals of this function, so the runtime is shut down before they go out
  // of scope.
  rt.shutdown();
  EXPECT_EQ(answers, 1);
  return a;
}

TEST(DispatcherTest, UnknownAndCaseDifferingNamesAreNotFound) {
  // The lookup is exact: Load_Config and LOGIN differ only in case from real commands. The empty
  // name leaves two spaces in a row in the expected text.
  for (const char* name : {"no_such_command", "Load_Config", "LOGIN", ""}) {
    auto a = call(name);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.value, json::Json("Команда " + std::string(name) + " не найдена"));
  }
}

TEST(DispatcherTest, InlineCommandsAnswerBeforeReturning) {
  test::TempAppData appdata;
  Runtime rt(Runtime::Sizes{1, 1});
  HeadlessApp app;
  CommandContext ctx{rt, app, std::make_shared<ServersCache>()};
  std::optional<Answer> got;
  invoke_handler(ctx, "load_config", json::Json::object(), [&](Answer a) { got = std::move(a); });
  ASSERT_TRUE(got);  // answered on this thread, before invoke_handler returned
  EXPECT_TRUE(got->ok);
  // Nothing has been saved yet in this test, so these are the default settings.
  EXPECT_EQ(got->value["ramAllocation"], 8);
  EXPECT_EQ(got->value.begin().key(), "gamePath");

  // Cleared so that the assertion after the save cannot pass on the answer of the earlier load.
  got.reset();
  // The update accepts the snake_case spelling of a field, and the unknown key beside it is
  // ignored.
  invoke_handler(ctx, "save_config", json::Json::parse(R"({"update":{"ram_allocation":4},"other":1})"),
                 [&](Answer a) { got = std::move(a); });
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->ok) << got->value;
  EXPECT_TRUE(got->value.is_null());
  // No reset is needed here: the leftover answer is null and could not equal 4.
  invoke_handler(ctx, "load_config", json::Json::object(), [&](Answer a) { got = std::move(a); });
  EXPECT_EQ(got->value["ramAllocation"], 4);
}

TEST(DispatcherTest, UnreadableArgumentsFailAtOnceWithoutRunningTheOperation) {
  test::TempAppData appdata;
  struct Case {
    const char* command;
    const char* args;
    const char* message;
  };
  // Each message names the argument, the command and the reason. A missing key and an explicit
  // null are told apart, and gamePath with game_path counts as one field given twice, reported
  // under its camelCase name.
  const Case cases[] = {
      {"save_config", "{}", "Неверный аргумент update команды save_config: missing required key update"},
      {"save_config", R"({"update":null})",
       "Неверный аргумент update команды save_config: invalid type: null, expected struct LauncherConfigUpdate"},
      {"save_config", R"({"update":{"gamePath":"a","game_path":"b"}})",
       "Неверный аргумент update команды save_config: duplicate field `gamePath`"},
      {"get_disk_space", R"({"path":5})", "Неверный аргумент path команды get_disk_space: invalid type: integer `5`, expected a string"},
      {"open_url", "{}", "Неверный аргумент url команды open_url: missing required key url"},
  };
  for (const auto& c : cases) {
    auto a = call(c.command, json::Json::parse(c.args));
    EXPECT_FALSE(a.ok) << c.command;
    EXPECT_EQ(a.value, json::Json(c.message)) << c.command;
  }
  EXPECT_FALSE(std::filesystem::exists(appdata.app_dir() / "config.json"));  // save_config never ran
}

TEST(DispatcherTest, BlockingAndTaskCommandsAnswerFromThePools) {
  test::TempAppData appdata;
  auto info = call("get_system_info");
  ASSERT_TRUE(info.ok);
  // The same number is expected in the request path of UpdateCommandsWithoutAnOffer, so a version
  // change touches both tests.
  EXPECT_EQ(info.value["version"], "2.2.0");
  // The test does not create this folder; the command must answer for a path that may not exist
  // yet.
  auto disk = call("get_disk_space", json::Json{{"path", (appdata.app_dir() / "updates" / "x").string()}});
  EXPECT_TRUE(disk.ok) << disk.value;
  // Blank text is a readable string argument, so the refusal comes from the command itself and not
  // from argument reading.
  auto blank = call("get_disk_space", json::Json{{"path", "  "}});
  EXPECT_EQ(blank.value, json::Json("Не указана папка"));
  // A number passes argument reading and fails because no such game is registered. The same digits
  // as a string, below, fail earlier, in the reading.
  EXPECT_EQ(call("stop_game", json::Json{{"pid", 999999}}).value, json::Json("Игра уже закрыта"));
  EXPECT_EQ(call("stop_game", json::Json{{"pid", "999999"}}).value,
            json::Json("Неверный аргумент pid команды stop_game: invalid type: string, expected u32"));
  auto foreign = call("open_url", json::Json{{"url", "https://example.com/"}});
  EXPECT_EQ(foreign.value, json::Json("Лаунчер открывает только ссылки на сайт Halvane"));
}

TEST(DispatcherTest, AccountCommandsThroughTheTable) {
  test::TempAppData appdata;
  test::KeyringSandbox keyring;
  test::LocalHttpServer srv;
  std::string login_body;
  srv.server().Post("/api/launcher/login", [&](const httplib::Request& req, httplib::Response& res) {
    login_body = req.body;
    res.set_content(R"({"token":"tok-1"})", "application/json");
  });
  srv.server().Get("/api/launcher/me", [](const httplib::Request& req, httplib::Response& res) {
    // The user is given only to a request carrying the token that the login route handed out, so a
    // later success shows that the token was kept between calls.
    if (req.get_header_value("Authorization") != "Bearer tok-1") return void(res.status = 401);
    res.set_content(R"({"id":"7","nickname":"Steve"})", "application/json");
  });
  srv.start();
  test::EnvGuard base("LAUNCHER_API_BASE", srv.url());

  // The order of calls matters: no user before login, one after it, and none again after logout,
  // although every call gets a new context.
  EXPECT_TRUE(call("get_current_user").value.is_null());
  auto login = call("login", json::Json::parse(R"({"nickname":"Steve","password":"pw","code":null,"useBackup":false})"));
  ASSERT_TRUE(login.ok) << login.value;
  EXPECT_EQ(json::dump_compact(login.value), R"({"success":true,"requiresTwoFactor":false})");
  // A null code and a false useBackup are left out of the request body.
  EXPECT_EQ(login_body, R"({"nickname":"Steve","password":"pw"})");
  // The service sent no role, and the answer still lists it as null. Comparing compact text also
  // fixes the order of the keys.
  EXPECT_EQ(json::dump_compact(call("get_current_user").value), R"({"id":"7","nickname":"Steve","role":null})");
  EXPECT_EQ(call("check_auth").value, true);
  EXPECT_TRUE(call("logout").ok);
  EXPECT_TRUE(call("get_current_user").value.is_null());
  auto servers = call("fetch_servers");
  EXPECT_EQ(servers.value, json::Json("Войдите в аккаунт"));
  // The code is missing here too, but it is optional; only useBackup is reported.
  auto bad = call("login", json::Json::parse(R"({"nickname":"Steve","password":"pw"})"));
  EXPECT_EQ(bad.value, json::Json("Неверный аргумент useBackup команды login: missing required key useBackup"));
}

TEST(DispatcherTest, UpdateCommandsWithoutAnOffer) {
  test::TempAppData appdata;
  test::LocalHttpServer srv;
  std::string asked;
  // The pattern takes any version, so the handler records what was really asked and the exact path
  // is compared afterwards.
  srv.server().Get(R"(/api/launcher/updates/linux/x64/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
    asked = req.path;
    res.status = 204;
  });
  srv.start();
  test::EnvGuard base("LAUNCHER_API_BASE", srv.url());
  auto check = call("check_for_update");
  // Status 204 means there is no update, which is a successful answer with a null value, not an
  // error.
  EXPECT_TRUE(check.ok);
  EXPECT_TRUE(check.value.is_null());
  EXPECT_EQ(asked, "/api/launcher/updates/linux/x64/2.2.0");
  // The check above found no offer, so there is nothing to apply.
  auto apply = call("apply_update_now");
  EXPECT_EQ(apply.value, json::Json("Нет доступных обновлений"));
}

TEST(ArgumentsTest, MissingMistypedAndOptionalArguments) {
  // One set of arguments covers three cases: digits in a string are not converted to a number, an
  // explicit null is valid for an optional, and the unknown key extra is ignored.
  auto args = json::Json::parse(R"({"pid":"42","code":null,"extra":1})");
  auto pid = ipc::read_arg<uint32_t>("stop_game", args, "pid");
  ASSERT_FALSE(pid.ok());
  EXPECT_EQ(pid.error(), "Неверный аргумент pid команды stop_game: invalid type: string, expected u32");
  auto missing = ipc::read_arg<std::string>("open_url", args, "url");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Неверный аргумент url команды open_url: missing required key url");
  auto code = ipc::read_arg<std::optional<std::string>>("login", args, "code");
  ASSERT_TRUE(code.ok());
  EXPECT_FALSE(code.value());
  // An absent optional reads the same as a null one: success with no value.
  auto absent = ipc::read_arg<std::optional<std::string>>("login", json::Json::object(), "code");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent.value());
}

}  // namespace
}  // namespace hv
