// Sign-in through the command table against a local service, with every log level on (an answer
// cut off inside the token among them): neither the password nor the token may end up in a log
// line, a log file, config.json, the game folder or an answer to the page. The token must still
// reach the keyring (it is really in play).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "auth/keyring_fixture.hpp"
#include "config/settings.hpp"
#include "core/logging/capture.hpp"
#include "core/logging/setup.hpp"
#include "ipc/dispatcher.hpp"
#include "servers/service.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

namespace hv {
namespace {

namespace fs = std::filesystem;

const std::string kPassword = "Pw-9q7Zt!ёжик42";
const std::string kWrongPassword = "Wrong-4Xk2!хомяк";
const std::string kToken = "tok-Ax81Qm0Rv55Lz3Kc";
const std::string kExpiredToken = "tok-Old77Hh2Pp9Yy1Ww";
// Pieces that would still show if a secret were cut short or partly masked.
const std::vector<std::string> kSecrets = {kPassword, "Pw-9q7Zt", "ёжик42", kWrongPassword, "Wrong-4Xk2",
                                           kToken,    "Ax81Qm0R", kExpiredToken, "Old77Hh2"};

const char* kServers =
    R"([{"id":"main","name":"Main","icon":"i","banner":"b","description":"d","onlinePlayers":1,"maxPlayers":9,)"
    R"("tags":[],"status":"online","version":"1.21.1","config":null}])";

struct Dispatcher {
  Runtime rt{Runtime::Sizes{2, 2}};
  HeadlessApp app;
  CommandContext ctx{rt, app, std::make_shared<ServersCache>()};
  std::vector<std::string> answers;

  Answer call(std::string_view name, const json::Json& args = json::Json::object()) {
    std::promise<Answer> p;
    invoke_handler(ctx, name, args, [&](Answer a) { p.set_value(std::move(a)); });
    Answer a = p.get_future().get();
    answers.push_back(std::string(name) + " " + a.value.dump());
    return a;
  }
  ~Dispatcher() { rt.shutdown(); }
};

json::Json login_args(const std::string& password, json::Json code = nullptr) {
  return {{"nickname", "Steve"}, {"password", password}, {"code", std::move(code)}, {"useBackup", false}};
}

std::string everything_under(const fs::path& root) {
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) all += "\n== " + e.path().string() + "\n" + test::read_file(e.path());
  return all;
}

void expect_no_secret(const std::string& where, const std::string& text) {
  for (const auto& s : kSecrets) EXPECT_EQ(text.find(s), std::string::npos) << "\"" << s << "\" found in " << where;
}

TEST(SecretsTest, SignInLeavesNoPasswordOrTokenInLogsSettingsOrGameFolder) {
  test::TempAppData appdata;
  test::KeyringSandbox keyring;
  test::EnvGuard level("HALVANE_LOG", "trace");
  test::EnvGuard colour("NO_COLOR", "1");
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  ASSERT_TRUE(log::init_logging({appdata.app_dir() / "logs", console, {}}));
  log::Capture capture;

  test::LocalHttpServer srv;
  srv.server().Post("/api/launcher/login", [](const httplib::Request& req, httplib::Response& res) {
    auto body = json::Json::parse(req.body);
    if (body["password"] != kPassword) {
      res.status = 401;
      return res.set_content(R"({"error":"Неверный ник или пароль"})", "application/json");
    }
    if (!body.contains("code")) return res.set_content(R"({"token":null,"requiresTwoFactor":true})", "application/json");
    // An answer cut off inside the token: the parser has read the token when it fails.
    if (body["code"] == "999999") return res.set_content(R"({"token":")" + kToken, "application/json");
    res.set_content(R"({"token":")" + kToken + R"(","requiresTwoFactor":false})", "application/json");
  });
  auto authorised = [](const httplib::Request& req) { return req.get_header_value("Authorization") == "Bearer " + kToken; };
  srv.server().Get("/api/launcher/me", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) return void(res.status = 401);
    res.set_content(R"({"id":"7","nickname":"Steve","role":null})", "application/json");
  });
  srv.server().Get("/api/launcher/servers", [&](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req)) return void(res.status = 401);
    res.set_content(kServers, "application/json");
  });
  srv.start();
  test::EnvGuard base("LAUNCHER_API_BASE", srv.url());

  {
    Dispatcher d;
    EXPECT_FALSE(d.call("login", login_args(kWrongPassword)).ok);
    auto first = d.call("login", login_args(kPassword));
    ASSERT_TRUE(first.ok) << first.value;
    EXPECT_EQ(first.value["requiresTwoFactor"], true);
    auto cut = d.call("login", login_args(kPassword, "999999"));
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.value, "Сервер прислал непонятный ответ, попробуйте позже");
    auto second = d.call("login", login_args(kPassword, "123456"));
    ASSERT_TRUE(second.ok) << second.value;
    EXPECT_EQ(second.value["success"], true);
    EXPECT_EQ(keyring.store->stored(), kToken);  // the token really went through

    EXPECT_EQ(d.call("check_auth").value, true);
    EXPECT_EQ(d.call("get_current_user").value["nickname"], "Steve");
    auto servers = d.call("fetch_servers");
    EXPECT_TRUE(servers.ok) << servers.value;
    EXPECT_TRUE(d.call("save_config", json::Json::parse(R"({"update":{"ramAllocation":6}})")).ok);
    EXPECT_TRUE(d.call("load_config").ok);
    EXPECT_TRUE(d.call("logout").ok);

    // A token the service no longer accepts: the session ends and says so in the log.
    keyring.store->put(kExpiredToken);
    EXPECT_EQ(d.call("check_auth").value, false);
    d.call("fetch_servers");
    for (const auto& a : d.answers) expect_no_secret("the answer " + a.substr(0, a.find(' ')), a);
  }
  log::flush_logs();
  log::shutdown_logging();

  std::string events;
  for (const auto& e : capture.events()) {
    events += e.target + ": " + e.message;
    for (const auto& f : e.fields) events += " " + f.name + "=" + f.value;
    events += "\n";
  }
  EXPECT_NE(events.find("Steve"), std::string::npos) << "the sign-in was not logged at all";
  EXPECT_NE(events.find("api: response body unreadable error="), std::string::npos) << "the cut answer was not read";
  expect_no_secret("a log event", events);

  std::rewind(console);
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, console)) > 0;) out.append(buf, n);
  std::fclose(console);
  EXPECT_FALSE(out.empty());
  expect_no_secret("standard output", out);

  // Logs, config.json and the game folder (gamePath defaults to the app data folder itself).
  ASSERT_TRUE(fs::exists(appdata.app_dir() / "config.json"));
  ASSERT_FALSE(fs::is_empty(appdata.app_dir() / "logs"));
  auto config = load_config();
  ASSERT_TRUE(config.ok());
  std::string files = everything_under(appdata.root());
  if (fs::path game = config->game_path; fs::exists(game) && !game.string().starts_with(appdata.root().string()))
    files += everything_under(game);
  EXPECT_NE(files.find("ramAllocation"), std::string::npos);
  expect_no_secret("the app data or game folder", files);
}

}  // namespace
}  // namespace hv
