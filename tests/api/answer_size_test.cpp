// Answers read into memory have a fixed size limit, counted in the bytes as they arrive: a body
// announced or grown past it stops the transfer, and a compressed transfer coding that nobody
// asked for is not inflated. Each case measures the process's own peak memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "api/client.hpp"
#include "auth/keyring_fixture.hpp"
#include "auth/service.hpp"
#include "auth/session.hpp"
#include "core/logging/capture.hpp"
#include "servers/service.hpp"
#include "support/env.hpp"
#include "support/gzip.hpp"
#include "support/http_server.hpp"
#include "support/memory_peak.hpp"
#include "support/raw_listener.hpp"
#include "updater/check.hpp"

namespace hv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = size_t{1} << 20;
constexpr const char* kUnreadable = "Сервер прислал непонятный ответ, попробуйте позже";

class AnswerSizeTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)end_session(); }
  void TearDown() override { (void)end_session(); }

  test::TempAppData appdata;
  test::KeyringSandbox keyring;
  log::Capture logs;
};

// 1 MiB of spaces per call, up to `limit` bytes or until the client stops reading.
void serve_spaces(httplib::Response& res, size_t limit, std::atomic<size_t>& sent) {
  res.set_chunked_content_provider("application/json", [limit, &sent](size_t offset, httplib::DataSink& sink) {
    static const std::string block(kMiB, ' ');
    if (offset >= limit) {
      sink.done();
      return true;
    }
    if (!sink.write(block.data(), block.size())) return false;
    sent += block.size();
    return true;
  });
}

// 160 MiB once inflated, a few hundred KiB as sent; the same answer to every request.
TEST_F(AnswerSizeTest, CompressedTransferCodingIsNotInflated) {
  const std::string body = test::gzip_of_repeated(' ', 160 * kMiB);
  test::RawListener server(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: gzip, chunked\r\n"
      "Connection: close\r\n\r\n" + test::chunked(body),
      test::RawListener::After::Close);
  test::EnvGuard base("LAUNCHER_API_BASE", "http://127.0.0.1:" + std::to_string(server.port()));
  test::restart_memory_peak();

  auto update = check_update("2.2.0");
  ASSERT_FALSE(update.ok());
  EXPECT_EQ(update.error().display(), kUnreadable);
  EXPECT_EQ(logs.count("api: response body unreadable"), 1u);

  auto login = login_command("Steve", "secret", std::nullopt, false);
  ASSERT_FALSE(login.ok());
  EXPECT_EQ(login.error().display(), kUnreadable);
  EXPECT_EQ(logs.count("api: response body unreadable"), 2u);

  // The background refresh with a stored token, which runs with no command at all.
  ASSERT_TRUE(begin_session("tok").ok());
  ServersCache cache;
  refresh_servers_once(cache);
  auto failed = logs.find("servers: background refresh failed");
  ASSERT_TRUE(failed);
  EXPECT_NE(log::field(*failed, "error")->find("Network(decode"), std::string::npos) << *log::field(*failed, "error");
  EXPECT_EQ(logs.count("api: response body unreadable"), 3u);

  EXPECT_EQ(server.heads().size(), 3u);
  if (test::memory_is_measurable()) {
    EXPECT_LT(test::memory_peak(), 100 * kMiB);
  }
}

TEST_F(AnswerSizeTest, AnnouncedLengthPastTheLimitIsRefusedBeforeTheBody) {
  // 65 MiB announced, one byte sent, then silence: only a refusal at the headers ends this
  // before the 30 s time-out.
  test::RawListener server("HTTP/1.1 200 OK\r\nContent-Length: 68157440\r\n\r\n{", test::RawListener::After::Silent);
  test::EnvGuard base("LAUNCHER_API_BASE", "http://127.0.0.1:" + std::to_string(server.port()));
  auto start = Clock::now();
  auto update = check_update("2.2.0");
  EXPECT_LT(Clock::now() - start, 10s);
  ASSERT_FALSE(update.ok());
  EXPECT_EQ(update.error().display(), kUnreadable);
  auto line = logs.find("api: response body unreadable");
  ASSERT_TRUE(line);
  EXPECT_EQ(log::field(*line, "error"), "the answer is longer than 67108864 bytes");

  // At the limit itself the body is waited for (here until a short time-out).
  test::RawListener at_limit("HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\n\r\n{", test::RawListener::After::Silent);
  HttpClient quick(HttpClient::Options{2000ms, 1000ms});
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(at_limit.port()) + "/";
  auto answer = quick.perform(request);
  ASSERT_TRUE(answer.ok());
  ASSERT_TRUE(answer->body_error);
  EXPECT_EQ(answer->body_error->kind, NetworkError::Kind::Timeout);
}

// The update check meets an answer that does not end (a captive portal, a proxy that streams):
// the transfer stops at the limit, for a refusal's body as for an answer's.
TEST_F(AnswerSizeTest, EndlessAnswerStopsAtTheLimit) {
  struct Case {
    int status;
    const char* display;
    const char* warning;
  };
  const Case cases[] = {
      {200, kUnreadable, "api: response body unreadable"},
      {500, "Сервер недоступен, попробуйте позже", "api: request rejected"},
      {404, "Сервер не нашёл нужные данные", "api: request rejected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::atomic<size_t> sent{0};
    test::LocalHttpServer server;
    server.server().Get(R"(/api/launcher/updates/.*)", [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      serve_spaces(res, 256 * kMiB, sent);  // the test's own bound: "endless" for the client
    });
    server.start();
    test::EnvGuard base("LAUNCHER_API_BASE", server.url());
    logs.clear();
    test::restart_memory_peak();
    auto start = Clock::now();
    auto update = check_update("2.2.0");
    EXPECT_LT(Clock::now() - start, 10s);
    if (test::memory_is_measurable()) {
      EXPECT_LT(test::memory_peak(), 100 * kMiB);
    }
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.error().display(), c.display);
    EXPECT_TRUE(logs.find(c.warning));
    server.stop();
    EXPECT_LT(sent.load(), 128 * kMiB);
  }
}

}  // namespace
}  // namespace hv
