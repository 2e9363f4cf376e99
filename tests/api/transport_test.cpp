// Transport faults of the API client: a proxy that lets the tunnel open and then fails it, a
// refused token whose answer never ends, bytes on a kept-alive connection that answer nothing, and
// lines that merely look like a status line.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "api/client.hpp"
#include "auth/keyring_fixture.hpp"
#include "auth/session.hpp"
#include "auth/user.hpp"
#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"
#include "support/kept_alive_server.hpp"
#include "support/raw_listener.hpp"

namespace hv {
namespace {

using namespace std::chrono_literals;

std::string json_answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

class ApiTransportTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)end_session(); }
  void TearDown() override { (void)end_session(); }
  Session signed_in(const std::string& token) {
    auto s = begin_session(token);
    EXPECT_TRUE(s.ok());
    return *s;
  }

  test::TempAppData appdata;
  test::KeyringSandbox keyring;
  log::Capture logs;
};

TEST_F(ApiTransportTest, ProxyTunnelThatFailsIsANetworkFailure) {
  struct Case {
    test::RawListener::After after;
    const char* display;
  };
  const Case cases[] = {
      {test::RawListener::After::Silent, "Сервер не отвечает, попробуйте позже"},  // the handshake times out
      {test::RawListener::After::Close, "Сервер недоступен, попробуйте позже"},   // the handshake is cut off
  };
  auto session = signed_in("tok-proxy");
  // The address is never looked up here: the proxy is asked to open the tunnel by name.
  test::EnvGuard base("LAUNCHER_API_BASE", "https://halvane.invalid");
  test::EnvGuard no_proxy("no_proxy", std::nullopt);
  test::EnvGuard no_proxy_upper("NO_PROXY", std::nullopt);
  HttpClient quick(HttpClient::Options{2000ms, 1000ms});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    test::RawListener proxy("HTTP/1.1 200 Connection established\r\n\r\n", c.after);
    test::EnvGuard via("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    logs.clear();
    auto r = authed_get<User>(quick, "/api/launcher/me", session);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), LauncherError::Kind::Network);
    EXPECT_EQ(r.error().display(), c.display);
    auto line = logs.find("api: request failed");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, log::Level::Warn);
    EXPECT_FALSE(logs.find("api: request rejected"));
    EXPECT_FALSE(logs.find("api: response body unreadable"));
    auto heads = proxy.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].rfind("CONNECT halvane.invalid:443 HTTP/1.1\r\n", 0), 0u) << heads[0];
  }
}

TEST_F(ApiTransportTest, RefusedTokenEndsTheSessionWithoutWaitingForTheBody) {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  test::LocalHttpServer server;
  server.server().Get("/api/launcher/me", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
      if (offset == 0) {
        sink.write("{\"error\":\"", 10);
        return true;
      }
      // The body goes on only when the test has its answer (or gives up waiting).
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return released; });
      return false;
    });
  });
  server.start();
  test::EnvGuard base("LAUNCHER_API_BASE", server.url());
  auto session = signed_in("tok-refused");
  auto release = [&] {
    std::lock_guard lk(mu);
    released = true;
    cv.notify_all();
  };

  // The product's limits: without the early stop this would wait for the whole 30 s.
  auto pending = std::async(std::launch::async, [&] { return authed_get<User>("/api/launcher/me", session); });
  bool answered = pending.wait_for(20s) == std::future_status::ready;
  release();
  ASSERT_TRUE(answered) << "the call waited for the body of the 401";
  auto r = pending.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::SessionExpired);
  EXPECT_FALSE(keyring.store->stored());
  EXPECT_TRUE(logs.find("api: token rejected, ending the session"));
  EXPECT_FALSE(logs.find("api: request failed"));
}


TEST_F(ApiTransportTest, BytesNobodyAskedForAreNeverTheNextAnswer) {
  const std::string intruder = R"({"id":"9","nickname":"Intruder"})";
  struct Case {
    const char* name;
    std::string unasked;
  };
  const Case cases[] = {
      {"a stray line break", "\r\n"},
      {"a stray byte", "x"},
      {"an unsolicited 401", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"},
      {"an unsolicited profile", json_answer(intruder)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::KeptAliveServer server(
        {json_answer(R"({"id":"1","nickname":"First"})"), json_answer(R"({"id":"2","nickname":"Second"})")});
    test::EnvGuard base("LAUNCHER_API_BASE", server.url());
    auto session = signed_in("tok-kept");
    logs.clear();
    auto first = authed_get<User>("/api/launcher/me", session);
    ASSERT_TRUE(first.ok()) << first.error().diagnostic();
    EXPECT_EQ(first->nickname, "First");

    ASSERT_TRUE(server.send_unasked(c.unasked));
    auto second = authed_get<User>("/api/launcher/me", session);
    EXPECT_TRUE(second.ok()) << second.error().diagnostic();
    if (second) {
      EXPECT_EQ(second->nickname, "Second");
    }
    EXPECT_EQ(keyring.store->stored(), "tok-kept");
    EXPECT_FALSE(logs.find("api: token rejected, ending the session"));
    EXPECT_EQ(server.connections(), 2);  // the connection that held them was closed, not reused
  }
}

TEST_F(ApiTransportTest, ConnectionsWithNothingUnaskedAreStillReused) {
  test::KeptAliveServer server({json_answer(R"({"id":"1","nickname":"First"})")});
  test::EnvGuard base("LAUNCHER_API_BASE", server.url());
  auto session = signed_in("tok-kept");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(authed_get<User>("/api/launcher/me", session).ok());
  EXPECT_EQ(server.connections(), 1);
}

// Lines that merely start like a status line, in the headers or the trailers of a 200 answer,
// are no status: the answer is read and the session goes on.
TEST_F(ApiTransportTest, StatusComesOnlyFromTheStatusLine) {
  const std::string user = R"({"id":"1","nickname":"Steve"})";
  struct Case {
    const char* name;
    std::string reply;
  };
  const Case cases[] = {
      // (a header or trailer line must hold a colon, or the client refuses the answer)
      {"a header line", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nHTTP/1.1 401 Unauthorized: yes\r\n"
                        "Content-Length: " + std::to_string(user.size()) + "\r\n\r\n" + user},
      {"a trailer line", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             [&] {
                               char size[16];
                               std::snprintf(size, sizeof size, "%zx", user.size());
                               return std::string(size);
                             }() + "\r\n" + user + "\r\n0\r\nHTTP/1.1 401 Unauthorized: yes\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RawListener server(c.reply, test::RawListener::After::Close);
    test::EnvGuard base("LAUNCHER_API_BASE", "http://127.0.0.1:" + std::to_string(server.port()));
    auto session = signed_in("tok-lines");
    logs.clear();
    auto got = authed_get<User>("/api/launcher/me", session);
    EXPECT_TRUE(got.ok()) << got.error().diagnostic();
    if (got) {
      EXPECT_EQ(got->nickname, "Steve");
    }
    EXPECT_EQ(keyring.store->stored(), "tok-lines");
    EXPECT_FALSE(logs.find("api: token rejected, ending the session"));
  }
}

}  // namespace
}  // namespace hv
