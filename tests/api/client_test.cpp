/*
 * Checks how the API client turns settings, server answers and transport faults into a user, an
 * error kind, a message for the user and a log line. Two plain tests cover the text chosen for a
 * status and the rules for the base address. The fixture tests register routes on a local HTTP
 * server, start it, open a session with a token kept in the keyring sandbox, and call
 * `authed_get`. They then compare its result with what the handlers saw, what the keyring still
 * stores and what was logged. Session state is shared by the whole process, so each fixture test
 * starts by ending the session.
 */
#include "api/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "auth/keyring_fixture.hpp"
#include "auth/session.hpp"
#include "auth/user.hpp"
#include "build_config.hpp"
#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(StatusMessageTest, FollowsTheRulesInOrder) {
  struct Case {
    uint16_t status;
    const char* body;
    const char* message;
  };
  // The rows show the order of the rules. For 500 to 599 the body is ignored, even with a good
  // `error` text. Otherwise a trimmed, non-blank `error` string wins, so 302 gives "moved".
  // Without one the status decides: 401, 403, 404 and 429 have texts of their own, 418 or 409 get
  // the general refusal, and 304 or 600 the "unavailable" text. A number as `error`, a repeated
  // key or trailing characters make the body unusable, and trimming covers Unicode spaces such as
  // U+3000 and U+00A0.
  const Case cases[] = {
      {500, R"({"error":"boom"})", "Сервер недоступен, попробуйте позже"},
      {503, R"({"error":"down for maintenance"})", "Сервер недоступен, попробуйте позже"},
      {599, "", "Сервер недоступен, попробуйте позже"},
      {404, R"({"error":"  Нет такого сервера \n"})", "Нет такого сервера"},
      {404, R"({"error":"   "})", "Сервер не нашёл нужные данные"},
      {404, "{\"error\":\"\u3000\u00a0\"}", "Сервер не нашёл нужные данные"},
      {401, R"({"error":"Неверный пароль"})", "Неверный пароль"},
      {401, "", "Требуется вход"},
      {403, "", "Нет доступа"},
      {404, "not json", "Сервер не нашёл нужные данные"},
      {429, "", "Слишком много запросов, попробуйте позже"},
      {418, "", "Сервер отклонил запрос"},
      {409, R"({"error":5})", "Сервер отклонил запрос"},
      {400, R"({"error":"x"} trailing)", "Сервер отклонил запрос"},
      {400, R"({"error":"a","error":"b"})", "Сервер отклонил запрос"},
      {400, R"({"other":"x"})", "Сервер отклонил запрос"},
      {400, R"({"error":"Слишком короткий ник","code":7})", "Слишком короткий ник"},
      {304, "", "Сервер недоступен, попробуйте позже"},
      {200, "", "Сервер недоступен, попробуйте позже"},
      {100, "", "Сервер недоступен, попробуйте позже"},
      {302, R"({"error":"moved"})", "moved"},
      {600, "", "Сервер недоступен, попробуйте позже"},
  };
  // Status and body are printed on failure because several rows share a status or an expected
  // text.
  for (const auto& c : cases) EXPECT_EQ(status_message(c.status, c.body), c.message) << c.status << " " << c.body;
}

TEST(ApiUrlTest, BaseAddressRules) {
  test::TempAppData appdata;
  const std::string settings_path = (appdata.app_dir() / "settings.json").string();
  {
    // The variable is cleared first, since a value inherited from the developer's shell would win
    // over the settings tested here.
    test::EnvGuard env("LAUNCHER_API_BASE", std::nullopt);
    EXPECT_EQ(api_base_url(ApiSettings{}), build::DEFAULT_API_BASE);
    EXPECT_EQ(api_url(ApiSettings{}, "/api/launcher/me"), std::string(build::DEFAULT_API_BASE) + "/api/launcher/me");
    EXPECT_EQ(api_url(ApiSettings{"http://h.example/"}, "/api/launcher/me"), "http://h.example/api/launcher/me");
    EXPECT_EQ(api_url(ApiSettings{"http://h.example/x///"}, "/api/launcher/me"), "http://h.example/x/api/launcher/me");
    EXPECT_EQ(api_base_url(ApiSettings{""}), "");
    // `api_base_url` hands back the setting as written, spaces included.
    EXPECT_EQ(api_base_url(ApiSettings{" http://h "}), " http://h ");
  }
  {
    test::EnvGuard env("LAUNCHER_API_BASE", "");
    EXPECT_EQ(api_base_url(ApiSettings{"http://h.example"}), "");
  }
  {
    test::EnvGuard env("LAUNCHER_API_BASE", " http://env.example// ");
    // The variable beats the setting and comes back just as raw, with its spaces and both slashes;
    // slashes are dealt with only when `api_url` joins the parts.
    EXPECT_EQ(api_base_url(ApiSettings{"http://h.example"}), " http://env.example// ");
  }
  {
    test::EnvGuard env("LAUNCHER_API_BASE", "http://\xff\xfe");  // not valid UTF-8: counts as unset
    EXPECT_EQ(api_base_url(ApiSettings{"http://h.example"}), "http://h.example");
  }
}

// Tests register their routes first, then call `start()`, then `signed_in()`. `base` is declared
// after `server`, so the environment variable is restored before the server goes away.
class ApiClientTest : public ::testing::Test {
 protected:
  // Runs once the members are built, so ending a session left over from an earlier test already
  // works on the sandboxed keyring.
  void SetUp() override {
    (void)end_session();
    // Our client keeps connections open; a short keep-alive lets the server stop quickly.
    server.server().set_keep_alive_timeout(1);
  }
  void start() {
    // The server has to run before its URL is read. The guard lives in the fixture rather than in
    // this function, so the address holds until the test is over.
    server.start();
    base = std::make_unique<test::EnvGuard>("LAUNCHER_API_BASE", server.url());
  }
  // A stored token and the session it belongs to.
  Session signed_in(const std::string& token) {
    // A function that returns a value cannot use the fatal `ASSERT_` macros, hence `EXPECT_TRUE`.
    auto s = begin_session(token);
    EXPECT_TRUE(s.ok());
    return *s;
  }

  test::TempAppData appdata;
  test::KeyringSandbox keyring;
  test::LocalHttpServer server;
  std::unique_ptr<test::EnvGuard> base;
  log::Capture logs;
};

// Looks for a substring in messages and field values, so a token is also found inside a longer
// text such as a whole header. Targets and field names are not searched.
bool any_log_contains(const log::Capture& logs, const std::string& needle) {
  for (const auto& e : logs.events()) {
    if (e.message.find(needle) != std::string::npos) return true;
    for (const auto& f : e.fields)
      if (f.value.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ApiClientTest, AuthedGetSendsTheBearerTokenAndParsesTheAnswer) {
  // Filled in by the handler on a server thread and read only after the answer has come back.
  std::string auth, agent;
  server.server().Get("/api/launcher/me", [&](const httplib::Request& req, httplib::Response& res) {
    auth = req.get_header_value("Authorization");
    agent = req.get_header_value("User-Agent");
    res.set_content(R"({"id":"7","nickname":"Steve","extra":[1]})", "application/json");
  });
  start();
  auto session = signed_in("tok-secret-123");
  auto user = authed_get<User>("/api/launcher/me", session);
  ASSERT_TRUE(user.ok()) << user.error().diagnostic();
  EXPECT_EQ(user->id, "7");
  EXPECT_EQ(user->nickname, "Steve");
  // The answer holds no `role`, which leaves the field unset, and the unknown `extra` key does not
  // spoil parsing.
  EXPECT_FALSE(user->role);
  EXPECT_EQ(auth, "Bearer tok-secret-123");
  // The expected agent holds the version number, so this line has to change together with the
  // version.
  EXPECT_EQ(agent, "halvane-launcher/2.2.0");

  auto line = logs.find("api: authed GET");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->target, "halvane_lib::api::client");
  EXPECT_EQ(log::field(*line, "url"), server.url("/api/launcher/me"));
  EXPECT_FALSE(any_log_contains(logs, "tok-secret-123"));
}

// A token stored by an older build that let a line break through: never put into a header, so it
// cannot add headers or a request of its own.
TEST_F(ApiClientTest, TokensWithControlCharactersAreNeverSent) {
  // Atomic because the handler counts on server threads while the test reads here.
  std::atomic<int> requests{0};
  // The pattern matches every path, so a smuggled `GET /smuggled` would be counted as well.
  server.server().Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content(R"({"id":"1","nickname":"a"})", "application/json");
  });
  start();
  // Covers CR, LF, NUL, DEL and tab. The token with a NUL needs its explicit length of 3, or the
  // string would end after "t".
  const std::string tokens[] = {"t\r\nX-Injected: 1", "t\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: h\r\n\r\n", "t\n",
                                std::string("t\0u", 3), "t\x7f", "t\tu"};
  for (const auto& token : tokens) {
    auto session = signed_in(token);
    // Cleared for each token, so the line found below cannot come from the previous round.
    logs.clear();
    auto r = authed_get<User>("/api/launcher/me", session);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), LauncherError::Kind::Network);
    auto line = logs.find("api: request failed");
    ASSERT_TRUE(line);
    EXPECT_EQ(log::field(*line, "error"), "header Authorization holds a control character");
    // Refusing to send a token is not the same as the server rejecting it: the stored token stays
    // and the session is not ended.
    EXPECT_EQ(keyring.store->stored(), token);
  }
  EXPECT_EQ(requests.load(), 0);
  // The same client goes on serving good tokens.
  EXPECT_TRUE(authed_get<User>("/api/launcher/me", signed_in("good")).ok());
  EXPECT_EQ(requests.load(), 1);
}

TEST_F(ApiClientTest, ConnectionsAreReusedAcrossRequests) {
  std::vector<int> ports;
  std::mutex mu;
  server.server().Get("/api/launcher/me", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    // The client's port identifies its TCP connection: a new connection would normally come from
    // another port, so three equal ports mean one connection was reused.
    ports.push_back(req.remote_port);
    res.set_content(R"({"id":"1","nickname":"a"})", "application/json");
  });
  start();
  auto session = signed_in("t");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(authed_get<User>("/api/launcher/me", session).ok());
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0], ports[1]);
  EXPECT_EQ(ports[1], ports[2]);
}

TEST_F(ApiClientTest, UnauthorizedEndsTheCurrentSessionOnly) {
  server.server().Get("/api/launcher/me", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(R"({"error":"expired"})", "application/json");
  });
  start();

  // Current session: the token goes and the counter moves on.
  auto session = signed_in("old-token");
  // Read after signing in, so the difference measured below comes from the 401 alone.
  uint64_t before = SESSION_GENERATION.load();
  auto r = authed_get<User>("/api/launcher/me", session);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::SessionExpired);
  EXPECT_FALSE(keyring.store->stored());
  EXPECT_EQ(SESSION_GENERATION.load(), before + 1);
  auto line = logs.find("api: token rejected, ending the session");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, log::Level::Warn);
  EXPECT_EQ(log::field(*line, "path"), "/api/launcher/me");
  // A 401 takes its own path and must not also be logged as an ordinary refusal.
  EXPECT_EQ(logs.count("api: request rejected"), 0u);

  // A session that is no longer current: the newer token stays.
  auto newer = signed_in("new-token");
  uint64_t now = SESSION_GENERATION.load();
  // Uses the old session on purpose. Its 401 is still reported as expired, but neither the newer
  // token nor the counter may change, or a late answer would sign out the new session.
  r = authed_get<User>("/api/launcher/me", session);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::SessionExpired);
  EXPECT_EQ(keyring.store->stored(), "new-token");
  EXPECT_EQ(SESSION_GENERATION.load(), now);

  // The removal fails: still SessionExpired, the session has ended in memory.
  keyring.store->refuse_removes = true;
  // Both earlier calls left lines behind; the checks below, above all the exact count of 1, are
  // about this call only.
  logs.clear();
  r = authed_get<User>("/api/launcher/me", newer);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::SessionExpired);
  // The counter moves although the keyring refused the removal, so ending the session in memory
  // does not depend on the store.
  EXPECT_EQ(SESSION_GENERATION.load(), now + 1);
  auto warn = logs.find("api: could not remove the rejected token");
  ASSERT_TRUE(warn);
  EXPECT_NE(log::field(*warn, "error")->find("Keyring"), std::string::npos);
  // The keyring reports its own failure once, next to the client's warning.
  EXPECT_EQ(logs.count("keyring: operation failed"), 1u);
}

TEST_F(ApiClientTest, RefusalsBecomeRejectedWithTheDecodedBody) {
  server.server().Get("/api/launcher/servers", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content(R"({"error":"  Нет такого сервера  "})", "application/json");
  });
  server.server().Get("/cp1251", [](const httplib::Request&, httplib::Response& res) {
    res.status = 400;
    // {"error":"Нет"} in windows-1251
    res.set_content(std::string("{\"error\":\"\xCD\xE5\xF2\"}"), "application/json; charset=windows-1251");
  });
  server.server().Get("/broken-utf8", [](const httplib::Request&, httplib::Response& res) {
    res.status = 400;
    // The "b" is written as `\x62` because a hex escape takes in every hex digit that follows:
    // `\xFFb` would be read as a single escape.
    res.set_content(std::string("{\"error\":\"a\xFF\x62\"}"), "application/json");
  });
  start();
  auto session = signed_in("t");
  struct Case {
    const char* path;
    const char* message;
    const char* status;
  };
  // The messages are what is left after decoding and trimming: the charset in the header turns CD
  // E5 F2 into "Нет", and the invalid byte FF becomes U+FFFD, here EF BF BD. That literal is split
  // before "b" to end the escape.
  const Case cases[] = {
      {"/api/launcher/servers", "Нет такого сервера", "404 Not Found"},
      {"/cp1251", "Нет", "400 Bad Request"},
      {"/broken-utf8", "a\xEF\xBF\xBD" "b", "400 Bad Request"},
  };
  for (const auto& c : cases) {
    logs.clear();
    auto r = authed_get<User>(c.path, session);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), LauncherError::Kind::Rejected);
    EXPECT_EQ(r.error().display(), c.message);
    auto line = logs.find("api: request rejected");
    ASSERT_TRUE(line) << c.path;
    EXPECT_EQ(log::field(*line, "status"), c.status);
    // The log gets the same decoded text that the user sees.
    EXPECT_EQ(log::field(*line, "message"), c.message);
  }
  EXPECT_EQ(keyring.store->stored(), "t");  // a refusal other than 401 ends nothing
}

TEST_F(ApiClientTest, UnreadableSuccessBodiesAreDecodingErrors) {
  server.server().Get("/array", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("[]", "application/json");
  });
  server.server().Get("/numeric-id", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":7,"nickname":"a"})", "application/json");
  });
  server.server().Get("/trailing", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":"7","nickname":"a"} x)", "application/json");
  });
  server.server().Get("/duplicate", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":"7","id":"8","nickname":"a"})", "application/json");
  });
  server.server().Get("/no-role-name", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"id":"7","nickname":"a","role":{"color":"red"}})", "application/json");
  });
  start();
  auto session = signed_in("t");
  // All five answers have status 200 but do not fit `User`: wrong top-level type, a number as
  // `id`, trailing characters, a repeated key, and a role without its name.
  for (const char* path : {"/array", "/numeric-id", "/trailing", "/duplicate", "/no-role-name"}) {
    logs.clear();
    auto r = authed_get<User>(path, session);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().kind(), LauncherError::Kind::Network);
    EXPECT_EQ(r.error().display(), "Сервер прислал непонятный ответ, попробуйте позже") << path;
    auto line = logs.find("api: response body unreadable");
    ASSERT_TRUE(line) << path;
    // The user gets one general text for all of these, so the cause must be found in the log.
    EXPECT_FALSE(log::field(*line, "error")->empty());
  }
}

TEST_F(ApiClientTest, TransportFailuresAreNetworkErrors) {
  start();
  auto session = signed_in("t");
  struct Case {
    std::string base;
    const char* display;
  };
  const Case cases[] = {
      {"", "Сервер недоступен, попробуйте позже"},
      {"http://127.0.0.1:" + std::to_string(test::refused_port()), "Сервер недоступен, попробуйте позже"},
      {"file:///etc", "Сервер недоступен, попробуйте позже"},
  };
  for (const auto& c : cases) {
    // Overrides the address set by `start()` for one round and gives it back at the end of the
    // round.
    test::EnvGuard env("LAUNCHER_API_BASE", c.base);
    logs.clear();
    auto r = authed_get<User>("/api/launcher/me", session);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), LauncherError::Kind::Network);
    EXPECT_EQ(r.error().display(), c.display) << c.base;
    auto line = logs.find("api: request failed");
    ASSERT_TRUE(line) << c.base;
    EXPECT_EQ(line->level, log::Level::Warn);
  }
}

TEST_F(ApiClientTest, TimeOutsCoverTheAnswerAndItsBody) {
  server.server().Get("/late", [](const httplib::Request&, httplib::Response& res) {
    // 900 ms lies between the two limits given to `quick` below, 1000 and 400 ms, so it is the 400
    // ms limit that runs out.
    std::this_thread::sleep_for(900ms);
    res.set_content(R"({"id":"1","nickname":"a"})", "application/json");
  });
  server.server().Get("/stall", [](const httplib::Request&, httplib::Response& res) {
    // The provider is called again with the number of bytes already written. The first call, at
    // offset 0, sends 6 bytes at once, so the headers and the start of the body arrive before the
    // pause.
    res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("{\"id\":", 6);
        return true;
      }
      std::this_thread::sleep_for(900ms);
      sink.write("\"1\",\"nickname\":\"a\"}", 20);
      sink.done();
      return true;
    });
  });
  server.server().Get("/stall-refused", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("{\"error\":\"partial", 17);
        return true;
      }
      std::this_thread::sleep_for(900ms);
      sink.write("\"}", 2);
      sink.done();
      return true;
    });
  });
  start();
  auto session = signed_in("t");
  HttpClient quick(HttpClient::Options{std::chrono::milliseconds(1000), std::chrono::milliseconds(400)});

  auto late = authed_get<User>(quick, "/late", session);
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().display(), "Сервер не отвечает, попробуйте позже");
  EXPECT_TRUE(logs.find("api: request failed"));

  logs.clear();
  auto stalled = authed_get<User>(quick, "/stall", session);
  ASSERT_FALSE(stalled.ok());
  EXPECT_EQ(stalled.error().display(), "Сервер не отвечает, попробуйте позже");
  // The headers had arrived, so the time-out counts as a failure to read the body, not as a failed
  // request.
  EXPECT_TRUE(logs.find("api: response body unreadable"));
  EXPECT_FALSE(logs.find("api: request failed"));

  // A refusal whose body stalls: the text counts as empty.
  logs.clear();
  auto refused = authed_get<User>(quick, "/stall-refused", session);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), LauncherError::Kind::Rejected);
  // The half-received "partial" is not shown; the message is the one a 404 without a usable text
  // gets.
  EXPECT_EQ(refused.error().display(), "Сервер не нашёл нужные данные");

  // With the product's limits the same answers arrive in time.
  EXPECT_TRUE(authed_get<User>("/late", session).ok());
  EXPECT_TRUE(authed_get<User>("/stall", session).ok());
}

TEST_F(ApiClientTest, SettingsAreReadAgainForEveryCall) {
  test::LocalHttpServer other;
  other.server().set_keep_alive_timeout(1);
  for (auto* s : {&server, &other}) {
    // Captured by value in the handler, because this string is gone after the loop round while the
    // handler runs later.
    const std::string name = s == &server ? "first" : "second";
    s->server().Get("/api/launcher/me", [name](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"id":"1","nickname":")" + name + R"("})", "application/json");
    });
  }
  // Started directly rather than through `start()`, which would set the environment variable and
  // so hide the settings file.
  server.start();
  other.start();
  test::EnvGuard env("LAUNCHER_API_BASE", std::nullopt);
  auto session = signed_in("t");
  test::write_file(appdata.app_dir() / "settings.json", R"({"api_base":")" + server.url("/") + R"("})");
  EXPECT_EQ(authed_get<User>("/api/launcher/me", session)->nickname, "first");
  // Only the file changes between the two calls. A client that kept the first address would answer
  // "first" again.
  test::write_file(appdata.app_dir() / "settings.json", R"({"api_base":")" + other.url() + R"("})");
  EXPECT_EQ(authed_get<User>("/api/launcher/me", session)->nickname, "second");
}

}  // namespace
}  // namespace hv
