/*
 * Drives the login, check and logout commands against a local HTTP server and the per-process
 * keyring entry, with handlers that each test can replace. A login posts the credentials, stores
 * the token it receives, asks /me for the profile with that token and caches the answer; the tests
 * break this chain at each link and check what is left. The measures are the stored entry, the
 * cached profile, the recorded requests, the log and SESSION_GENERATION. That counter belongs to
 * the process and carries over between tests, so it is compared with a value read beforehand, not
 * with a fixed number.
 */
#include "auth/service.hpp"

#include <gtest/gtest.h>

#include <future>

#include "auth/keyring_fixture.hpp"
#include "auth/session.hpp"
#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

namespace hv {
namespace {

// The profile that the default /me handler returns. Its id is a string because a numeric one does
// not decode.
constexpr const char* kUserJson = R"({"id":"42","nickname":"Steve","role":{"name":"admin","displayName":"Админ","color":"#f00","priority":10}})";

// Members are destroyed in reverse order, so the environment is restored first, then the server
// goes, and only after it the vectors, the mutex and the handlers that its routes use. Keep the
// server declared after them.
class AuthServiceTest : public ::testing::Test {
 protected:
  // The session state outlives a test, so whatever the previous one left is ended first. The
  // result is dropped because only the clean start matters.
  void SetUp() override {
    (void)end_session();
    // An idle kept-alive connection can hold up the end of the server until it times out; one
    // second keeps that wait short.
    server.server().set_keep_alive_timeout(1);
    server.server().Post("/api/launcher/login", [this](const httplib::Request& req, httplib::Response& res) {
      {
        // The lock covers the recording alone. The replaceable handler runs after it is released,
        // so one that blocks, as in the logout test, does not hold mu meanwhile.
        std::lock_guard lock(mu);
        login_bodies.push_back(req.body);
        login_types.push_back(req.get_header_value("Content-Type"));
      }
      login(req, res);
    });
    server.server().Get("/api/launcher/me", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu);
        me_auth.push_back(req.get_header_value("Authorization"));
      }
      me(req, res);
    });
    server.start();
    // Set once the server is running, so that the commands of the test reach it and not an address
    // from the settings.
    base = std::make_unique<test::EnvGuard>("LAUNCHER_API_BASE", server.url());
    // Drops the lines written while the old session was ended, so a test sees just its own.
    logs.clear();
  }

  static void json_answer(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
  }

  // Looks through messages and field values, so a secret is found whether it was logged as text or
  // as a field. Field names and targets are not searched.
  bool logged_anywhere(const std::string& needle) const {
    for (const auto& e : logs.events()) {
      if (e.message.find(needle) != std::string::npos) return true;
      for (const auto& f : e.fields)
        if (f.value.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  // Called on a server thread without a lock, so a test may replace it only while no request is
  // under way.
  std::function<void(const httplib::Request&, httplib::Response&)> login = [](const auto&, auto& res) {
    json_answer(res, 200, R"({"token":"tok-abc"})");
  };
  std::function<void(const httplib::Request&, httplib::Response&)> me = [](const auto&, auto& res) {
    json_answer(res, 200, kUserJson);
  };
  // Guards the three vectors below, which the routes fill from server threads.
  std::mutex mu;
  std::vector<std::string> login_bodies, login_types, me_auth;

  test::TempAppData appdata;
  test::KeyringSandbox keyring;
  test::LocalHttpServer server;
  std::unique_ptr<test::EnvGuard> base;
  log::Capture logs;
};

TEST_F(AuthServiceTest, PlainLoginSignsInAndCachesTheProfile) {
  // A complete login is one session change, so the counter ends at g + 1, for example 8 after 7.
  uint64_t g = SESSION_GENERATION.load();
  // The spaces around both values are deliberate: they must reach the server untrimmed, as the
  // body below shows.
  auto r = login_command(" Steve ", " pass word ", std::nullopt, false);
  ASSERT_TRUE(r.ok()) << r.error().diagnostic();
  EXPECT_EQ(json::dump_compact(json::to_json(*r)), R"({"success":true,"requiresTwoFactor":false})");
  ASSERT_EQ(login_bodies.size(), 1u);
  EXPECT_EQ(login_bodies[0], R"({"nickname":" Steve ","password":" pass word "})");
  EXPECT_EQ(login_types[0], "application/json");
  // A single entry shows that the profile was fetched once, with the token just received, and that
  // get_current_user() further down needs no server.
  EXPECT_EQ(me_auth, std::vector<std::string>{"Bearer tok-abc"});
  EXPECT_EQ(keyring.store->stored(), "tok-abc");
  EXPECT_EQ(SESSION_GENERATION.load(), g + 1);
  EXPECT_EQ(json::dump_compact(get_current_user()),
            R"({"id":"42","nickname":"Steve","role":{"name":"admin","displayName":"Админ","color":"#f00","priority":10}})");

  auto line = logs.find("auth: login request");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->target, "halvane_lib::auth::service");
  EXPECT_EQ(log::field(*line, "url"), server.url("/api/launcher/login"));
  EXPECT_EQ(log::field(*line, "nickname"), " Steve ");
  EXPECT_EQ(log::field(*line, "has_code"), "false");
  EXPECT_FALSE(logged_anywhere("pass word"));
  EXPECT_FALSE(logged_anywhere("tok-abc"));
}

TEST_F(AuthServiceTest, SecondFactorRequestsAndCodes) {
  // The token next to requiresTwoFactor must be ignored: if it were stored, the checks after the
  // loop would find an entry, a /me call and a moved counter.
  login = [](const auto&, auto& res) { json_answer(res, 200, R"({"requiresTwoFactor":true,"token":"ignored"})"); };
  uint64_t g = SESSION_GENERATION.load();
  struct Case {
    std::optional<std::string> code;
    bool use_backup;
    const char* body;
    const char* has_code;
  };
  // An empty code is not the same as none: "" is still sent and logged as has_code true, while
  // nullopt leaves the key out. useBackup appears in the body only when it is true.
  const Case cases[] = {
      {std::nullopt, false, R"({"nickname":"a","password":"p"})", "false"},
      {"123456", false, R"({"nickname":"a","password":"p","code":"123456"})", "true"},
      {"backup-1", true, R"({"nickname":"a","password":"p","code":"backup-1","useBackup":true})", "true"},
      {"", false, R"({"nickname":"a","password":"p","code":""})", "true"},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the size check means one request per login and find() cannot
    // return the line of an earlier case.
    login_bodies.clear();
    logs.clear();
    auto r = login_command("a", "p", c.code, c.use_backup);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(json::dump_compact(json::to_json(*r)), R"({"success":false,"requiresTwoFactor":true})");
    ASSERT_EQ(login_bodies.size(), 1u);
    EXPECT_EQ(login_bodies[0], c.body);
    EXPECT_EQ(log::field(*logs.find("auth: login request"), "has_code"), c.has_code);
  }
  // Nothing changed: no token, no /me call, the same counter.
  EXPECT_FALSE(keyring.store->stored());
  EXPECT_TRUE(me_auth.empty());
  EXPECT_EQ(SESSION_GENERATION.load(), g);
}

TEST_F(AuthServiceTest, AnswersThatDoNotFinishTheSignIn) {
  struct Case {
    int status;
    const char* body;
    LauncherError::Kind kind;
    const char* text;
  };
  // An answer that decodes but carries no usable token gives Other; a wrong type, a repeated key,
  // trailing text or a control character gives Network. The escapes sit in raw strings, so the
  // JSON parser is what turns them into real control characters. The last 200 case shows that the
  // token is checked even when a second factor is requested. Of the refusals, the 401 passes on
  // the server's own text, while the 502 replaces it.
  const Case cases[] = {
      {200, R"({"token":""})", LauncherError::Kind::Other, "Сервер не завершил вход, попробуйте ещё раз"},
      {200, R"({"token":null})", LauncherError::Kind::Other, "Сервер не завершил вход, попробуйте ещё раз"},
      {200, R"({})", LauncherError::Kind::Other, "Сервер не завершил вход, попробуйте ещё раз"},
      {200, R"({"requiresTwoFactor":false,"x":1})", LauncherError::Kind::Other, "Сервер не завершил вход, попробуйте ещё раз"},
      {200, R"({"token":5})", LauncherError::Kind::Network, "Сервер прислал непонятный ответ, попробуйте позже"},
      {200, R"({"token":"a","token":"b"})", LauncherError::Kind::Network, "Сервер прислал непонятный ответ, попробуйте позже"},
      {200, R"({"token":"a"} {})", LauncherError::Kind::Network, "Сервер прислал непонятный ответ, попробуйте позже"},
      {200, R"({"requiresTwoFactor":"yes"})", LauncherError::Kind::Network, "Сервер прислал непонятный ответ, попробуйте позже"},
      // A token is sent in a header of every later request: a control character in it is unreadable.
      {200, R"({"token":"tok\r\nX-Injected: 1"})", LauncherError::Kind::Network, "Сервер прислал непонятный ответ, попробуйте позже"},
      {200, R"({"token":"tok\n"})", LauncherError::Kind::Network, "Сервер прислал непонятный ответ, попробуйте позже"},
      {200, R"({"token":"\r"})", LauncherError::Kind::Network, "Сервер прислал непонятный ответ, попробуйте позже"},
      {200, R"({"token":"tok\u0000"})", LauncherError::Kind::Network, "Сервер прислал непонятный ответ, попробуйте позже"},
      {200, R"({"token":"tok\t"})", LauncherError::Kind::Network, "Сервер прислал непонятный ответ, попробуйте позже"},
      {200, R"({"token":"tok\u007f"})", LauncherError::Kind::Network, "Сервер прислал непонятный ответ, попробуйте позже"},
      {200, R"({"token":"tok\r\n","requiresTwoFactor":true})", LauncherError::Kind::Network,
       "Сервер прислал непонятный ответ, попробуйте позже"},
      {401, R"({"error":"Неверный логин или пароль"})", LauncherError::Kind::Rejected, "Неверный логин или пароль"},
      {401, "", LauncherError::Kind::Rejected, "Требуется вход"},
      {429, "", LauncherError::Kind::Rejected, "Слишком много запросов, попробуйте позже"},
      {502, R"({"error":"x"})", LauncherError::Kind::Rejected, "Сервер недоступен, попробуйте позже"},
  };
  // A token stored before: a refused sign-in ends no session.
  keyring.store->put("earlier");
  for (const auto& c : cases) {
    // Capturing c by reference is fine here, because the login has returned before the loop moves
    // on to the next case.
    login = [&c](const auto&, auto& res) { json_answer(res, c.status, c.body); };
    uint64_t g = SESSION_GENERATION.load();
    auto r = login_command("a", "p", std::nullopt, false);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().kind(), c.kind) << c.body;
    EXPECT_EQ(r.error().display(), c.text) << c.body;
    EXPECT_EQ(keyring.store->stored(), "earlier") << c.body;
    EXPECT_EQ(SESSION_GENERATION.load(), g);
  }
  // No case got as far as asking for the profile, so the stored "earlier" token was not sent
  // either.
  EXPECT_TRUE(me_auth.empty());
}

TEST_F(AuthServiceTest, ProfileRefusedOrFailingAfterTheTokenWasStored) {
  struct Case {
    std::function<void(const httplib::Request&, httplib::Response&)> me;
    const char* text;
  };
  // The 401 text of the server is replaced, since the user typed no token and "bad token" would
  // mean nothing to them; the 403 text is passed on. The third answer is a 200 whose numeric id
  // does not decode, and it ends the session just the same.
  const Case cases[] = {
      {[](const auto&, auto& res) { json_answer(res, 401, R"({"error":"bad token"})"); },
       "Сервер не принял вход, попробуйте ещё раз"},
      {[](const auto&, auto& res) { json_answer(res, 403, R"({"error":"Аккаунт заблокирован"})"); },
       "Аккаунт заблокирован"},
      {[](const auto&, auto& res) { json_answer(res, 200, R"({"id":42,"nickname":"Steve"})"); },
       "Сервер прислал непонятный ответ, попробуйте позже"},
  };
  for (const auto& c : cases) {
    me = c.me;
    uint64_t g = SESSION_GENERATION.load();
    auto r = login_command("a", "p", std::nullopt, false);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), c.text);
    EXPECT_FALSE(keyring.store->stored());
    EXPECT_FALSE(cached_profile());
    // Two changes: storing the token began a session and the failed profile ended it. From 5 the
    // counter goes to 6 and then 7, so a session taken in between is no longer current.
    EXPECT_EQ(SESSION_GENERATION.load(), g + 2);
  }
}

TEST_F(AuthServiceTest, ProfileFailingForLackOfNetwork) {
  // The sign-in goes through settings.json, which the service's answer then points at a
  // closed port: the /me call right after the token was stored cannot connect.
  base.reset();
  test::EnvGuard unset("LAUNCHER_API_BASE", std::nullopt);
  const auto settings = appdata.app_dir() / "settings.json";
  test::write_file(settings, R"({"api_base":")" + server.url() + R"("})");
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::refused_port());
  // The file is rewritten before the login answer leaves, so the /me call that follows must
  // already see the closed port. This works only because the address is read again for each
  // request.
  login = [&](const auto&, auto& res) {
    test::write_file(settings, R"({"api_base":")" + closed + R"("})");
    json_answer(res, 200, R"({"token":"tok-abc"})");
  };
  uint64_t g = SESSION_GENERATION.load();
  auto r = login_command("a", "p", std::nullopt, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::Network);
  EXPECT_EQ(r.error().display(), "Сервер недоступен, попробуйте позже");
  EXPECT_FALSE(keyring.store->stored());
  EXPECT_EQ(SESSION_GENERATION.load(), g + 2);
  EXPECT_TRUE(logs.find("api: request failed"));
}

TEST_F(AuthServiceTest, TokenThatCannotBeRemovedAfterAFailedLogin) {
  // The login succeeds and the profile then fails with a 500, so the command has to take back a
  // token that the store refuses to remove.
  me = [](const auto&, auto& res) { json_answer(res, 500, ""); };
  keyring.store->refuse_removes = true;
  auto r = login_command("a", "p", std::nullopt, false);
  ASSERT_FALSE(r.ok());
  // The caller sees the failure of the profile; the refused removal appears only as a warning in
  // the log.
  EXPECT_EQ(r.error().display(), "Сервер недоступен, попробуйте позже");
  auto line = logs.find("auth: could not remove the token after a failed login");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, log::Level::Warn);
  EXPECT_NE(log::field(*line, "error")->find("Keyring"), std::string::npos);
}

TEST_F(AuthServiceTest, TokenThatCannotBeStored) {
  keyring.store->refuse_writes = true;
  uint64_t g = SESSION_GENERATION.load();
  auto r = login_command("a", "p", std::nullopt, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::Keyring);
  // The write comes before the counter moves, so a refused write begins no session and leaves
  // nothing to undo.
  EXPECT_EQ(SESSION_GENERATION.load(), g);
  EXPECT_TRUE(me_auth.empty());
}

TEST_F(AuthServiceTest, LogoutWhileTheProfileIsPending) {
  // The two promises fix the order. The /me handler signals reached, by which time the token is
  // stored, and then waits; the test logs out and sets released, and only then does the profile
  // arrive. A promise can be set once, so the handler relies on being called a single time.
  std::promise<void> reached, released;
  auto released_future = released.get_future().share();
  me = [&](const auto&, auto& res) {
    reached.set_value();
    released_future.wait();
    json_answer(res, 200, kUserJson);
  };
  // The explicit async policy matters: a deferred call would not start until pending.get(), and
  // the wait for reached would never end.
  auto pending = std::async(std::launch::async, [] { return login_command("a", "p", std::nullopt, false); });
  reached.get_future().wait();
  ASSERT_TRUE(logout_command().ok());
  released.set_value();
  auto r = pending.get();
  ASSERT_FALSE(r.ok());
  // The profile came with a 200, yet it belongs to a session that the logout ended, so it is
  // discarded and the login reports an interruption.
  EXPECT_EQ(r.error().display(), "Вход прервался, попробуйте ещё раз");
  EXPECT_FALSE(keyring.store->stored());
  EXPECT_FALSE(cached_profile());
  EXPECT_TRUE(get_current_user().is_null());
}

TEST_F(AuthServiceTest, CheckAuthOutcomes) {
  // No token: false, and a profile left behind is dropped.
  auto s = begin_session("tok");
  // The profile has to be cached before the entry is wiped, otherwise there would be nothing for
  // the check to drop.
  ASSERT_TRUE(cache_profile_if_current(*s, User{"1", "x", std::nullopt}));
  keyring.store->wipe();
  // Only reads made through the wrapper are counted; stored() goes straight to the inner store and
  // does not disturb the difference.
  int reads = keyring.store->reads;
  auto r = check_auth_command();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_TRUE(get_current_user().is_null());
  EXPECT_EQ(keyring.store->reads - reads, 1) << "a locked keyring would ask for its password at each read";

  // A good token: true and the profile, with the defaults of a sparse role.
  keyring.store->put("tok");
  me = [](const auto&, auto& res) { json_answer(res, 200, R"({"id":"1","nickname":"x","role":{"name":"vip","color":"gold"}})"); };
  r = check_auth_command();
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r);
  EXPECT_EQ(json::dump_compact(get_current_user()),
            R"({"id":"1","nickname":"x","role":{"name":"vip","displayName":"","color":"gold","priority":0}})");
  me = [](const auto&, auto& res) { json_answer(res, 200, R"({"id":"1","nickname":"x","role":null})"); };
  ASSERT_TRUE(*check_auth_command());
  EXPECT_EQ(json::dump_compact(get_current_user()), R"({"id":"1","nickname":"x","role":null})");

  // The session changes while the check runs: false, nothing cached.
  me = [](const auto&, auto& res) {
    (void)end_session();
    // Runs on a server thread while the check waits for its answer, so the good profile arrives
    // for a session that is already over. The token goes too, which is why later steps put it
    // back.
    json_answer(res, 200, kUserJson);
  };
  keyring.store->put("tok");
  r = check_auth_command();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_TRUE(get_current_user().is_null());

  // A numeric id: the decoding text.
  keyring.store->put("tok");
  me = [](const auto&, auto& res) { json_answer(res, 200, R"({"id":1,"nickname":"x"})"); };
  r = check_auth_command();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Сервер прислал непонятный ответ, попробуйте позже");
  // An answer that cannot be decoded says nothing about the token, so it stays, unlike after the
  // 401 in the next step.
  EXPECT_EQ(keyring.store->stored(), "tok");

  // The token refused: false and the token is gone.
  me = [](const auto&, auto& res) { json_answer(res, 401, ""); };
  r = check_auth_command();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_FALSE(keyring.store->stored());

  // The service down: the network text, and the token stays.
  keyring.store->put("tok");
  // Stays in force to the end of the test, so the last step also runs against the closed port. Its
  // Keyring kind shows that the refused read is reported before the network matters.
  test::EnvGuard down("LAUNCHER_API_BASE", "http://127.0.0.1:" + std::to_string(test::refused_port()));
  r = check_auth_command();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Сервер недоступен, попробуйте позже");
  EXPECT_EQ(keyring.store->stored(), "tok");

  // The store refusing: Keyring.
  keyring.store->refuse_reads = true;
  r = check_auth_command();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::Keyring);
}

TEST_F(AuthServiceTest, AStoredTokenWithAControlCharacterCountsAsSignedOut) {
  // put() writes to the store directly, so these values get in without passing through
  // store_token(). The last one is a lone DEL, which counts as a control character although it
  // lies above the printable range.
  for (const char* bad : {"tok\r\nX-Injected: 1", "tok\n", "\x7f"}) {
    keyring.store->put(bad);
    logs.clear();
    auto r = check_auth_command();
    // Such an entry is no error for the caller: the check succeeds with false, as it does when
    // there is no token.
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_FALSE(*r);
    EXPECT_TRUE(logged_anywhere("keyring: stored token holds a control character, ignored"));
  }
  std::lock_guard lock(mu);
  EXPECT_TRUE(me_auth.empty()) << "a request went out with the stored token";
}

TEST_F(AuthServiceTest, UnreadableSettingsStopTheRequest) {
  // Without the variable the address has to come from settings.json, so a failure to read that
  // file is bound to show.
  base.reset();
  test::EnvGuard unset("LAUNCHER_API_BASE", std::nullopt);
  // A folder where settings.json must be: reading it fails for real.
  std::filesystem::create_directories(appdata.app_dir() / "settings.json");
  auto r = login_command("a", "p", std::nullopt, false);
  ASSERT_FALSE(r.ok());
  // An unreadable settings file is an error and not a reason to fall back to another address: the
  // password is not sent.
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::Io);
  EXPECT_TRUE(login_bodies.empty());

  // The entry is needed for this half: with no token stored, the check would answer false before
  // it needed an address.
  keyring.store->put("tok");
  auto c = check_auth_command();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind(), LauncherError::Kind::Io);
  EXPECT_EQ(keyring.store->stored(), "tok");
}

}  // namespace
}  // namespace hv
