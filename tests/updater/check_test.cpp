// The update check against a real service on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"
#include "updater/check.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

// Runs check_update end to end against an HTTP server that the fixture starts in this process.
// SetUp points LAUNCHER_API_BASE at that server, answer() chooses the status and body it returns,
// and its handler records what the request carried. The tests then judge both the result and the
// captured log, because a 204, an offer that is not newer and a lower serial all end in the same
// empty result and differ only in what is logged. The default answer offers 2.3.0 with serial 7,
// which counts as newer than the 2.2.0 that most checks pass in.
const std::string kOffer =
    R"({"version":"2.3.0","notes":"Исправления","pubDate":"2026-12-01","url":"http://127.0.0.1/x.exe",)"
    R"("signature":"c2ln","sha256":"ab","serial":7})";

class CheckUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server calls this on a thread of its own, so mu guards what it shares with the test. The
    // pattern must match the whole path, so a doubled slash would miss the route and get a 404
    // instead of the prepared answer.
    http.server().Get(R"(/api/launcher/updates/([^/]+)/([^/]+)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lk(mu);
      last_path = req.path;
      had_authorization = req.has_header("Authorization");
      agent = req.get_header_value("User-Agent");
      res.status = status;
      res.set_content(body, "application/json");
    });
    // One request per connection: the shared client's kept-alive connections would hold up stop().
    http.server().set_keep_alive_max_count(1);
    http.start();
    // The base ends in two slashes on purpose: the expected path still begins with a single one,
    // so check_update has to trim them before joining. The guard is held by pointer because it can
    // be built only here, once the address is known.
    api = std::make_unique<test::EnvGuard>("LAUNCHER_API_BASE", http.url("//"));
  }
  // Status and body change under one lock, so the handler cannot pair a new status with an old
  // body. The answer stays in force until the next call.
  void answer(int s, std::string b) {
    std::lock_guard lk(mu);
    status = s;
    body = std::move(b);
  }

  test::TempAppData appdata;
  test::LocalHttpServer http;
  std::unique_ptr<test::EnvGuard> api;
  std::mutex mu;
  int status = 200;
  std::string body = kOffer;
  std::string last_path, agent;
  // Starts as true so that EXPECT_FALSE passes only after a request has arrived without the
  // header.
  bool had_authorization = true;
  log::Capture cap;
};

TEST_F(CheckUpdateTest, OfferIsReadAndWrittenBackInTableOrder) {
  auto r = check_update("2.2.0");
  ASSERT_TRUE(r.ok()) << r.error().diagnostic();
  ASSERT_TRUE(r->has_value());
  // The result wraps an optional: the first star yields the optional, the second the offer inside
  // it. The reference is good only while r lives.
  const UpdateInfo& info = **r;
  EXPECT_EQ(info.version, "2.3.0");
  EXPECT_EQ(info.serial, 7u);
  EXPECT_FALSE(info.force_update);
  // Compared as text, so key order counts. The offer had no forceUpdate, yet the default false is
  // written out.
  EXPECT_EQ(json::dump_compact(json::to_json(info)),
            R"({"version":"2.3.0","notes":"Исправления","pubDate":"2026-12-01","url":"http://127.0.0.1/x.exe",)"
            R"("signature":"c2ln","sha256":"ab","serial":7,"forceUpdate":false})");
  EXPECT_EQ(last_path, "/api/launcher/updates/linux/x64/2.2.0");
  EXPECT_FALSE(had_authorization);
  EXPECT_EQ(agent, "halvane-launcher/2.2.0");

  auto q = cap.find("check_update: querying backend");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->target, "halvane_lib::updater::check");
  EXPECT_EQ(log::field(*q, "url"), http.url("/api/launcher/updates/linux/x64/2.2.0"));
  auto got = cap.find("check_update: received update info");
  ASSERT_TRUE(got);
  EXPECT_EQ(log::field(*got, "version"), "2.3.0");
  EXPECT_EQ(log::field(*got, "serial"), "7");
}

TEST_F(CheckUpdateTest, ForceUpdateAndUnknownKeys) {
  // substr(1) drops the opening brace, so the new keys are spliced in front of "version". The
  // unknown "extra" must be ignored, not refused.
  answer(200, R"({"forceUpdate":true,"extra":[1],)" + kOffer.substr(1));
  auto r = check_update("2.2.0");
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_TRUE((*r)->force_update);
}

TEST_F(CheckUpdateTest, NoContentMeansNoOfferWhateverTheBody) {
  // The body is a perfectly good offer, so an empty result shows that the status alone decides.
  answer(204, kOffer);
  auto r = check_update("2.2.0");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(cap.count("check_update: no update available (204)"), 1u);
  EXPECT_EQ(cap.count("check_update: received update info"), 0u);
}

TEST_F(CheckUpdateTest, UnreadableOffersAreNetworkErrors) {
  auto without = [](std::string key) {
    auto j = json::parse_strict(kOffer).value().value;
    j.erase(key);
    return json::dump_compact(j);
  };
  // Cuts off the closing brace and appends the raw text, so ("serial", "7.5") ends in
  // ,"serial":7.5}. The old key is erased first, or the body would fail as a duplicate instead.
  auto with = [](std::string key, std::string raw) {
    auto j = json::parse_strict(kOffer).value().value;
    j.erase(key);
    return json::dump_compact(j).substr(0, json::dump_compact(j).size() - 1) + ",\"" + key + "\":" + raw + "}";
  };
  // Wrong types are refused rather than converted, even where a value looks usable, such as "7"
  // for 7 or 1 for true. The row with pub_date lacks pubDate, since only the exact spelling
  // counts.
  const std::string bodies[] = {
      without("signature"),
      with("serial", "7.5"),
      with("serial", "\"7\""),
      with("serial", "-1"),
      with("serial", "null"),
      with("forceUpdate", "\"true\""),
      with("forceUpdate", "1"),
      with("notes", "null"),
      kOffer.substr(0, kOffer.size() - 1) + R"(,"serial":8})",  // a key given twice
      R"({"version":"2.3.0","notes":"","pub_date":"x","url":"u","signature":"s","sha256":"h","serial":1})",
      kOffer + "x",
      "",
      "[]",
  };
  for (const auto& b : bodies) {
    cap.clear();
    answer(200, b);
    auto r = check_update("2.2.0");
    ASSERT_FALSE(r.ok()) << b;
    EXPECT_EQ(r.error().kind(), LauncherError::Kind::Network) << b;
    EXPECT_EQ(r.error().display(), "Сервер прислал непонятный ответ, попробуйте позже");
    auto e = cap.find("api: response body unreadable");
    ASSERT_TRUE(e) << b;
    EXPECT_EQ(e->target, "halvane_lib::api::client");
  }
}

TEST_F(CheckUpdateTest, RefusalsAreRejectedWithTheirText) {
  struct Case {
    int status;
    std::string body;
    std::string message;
    std::string status_field;
  };
  // A 404 shows the server's own error text, trimmed of outer spaces, and falls back to a fixed
  // one when the body is empty. A 503 keeps its fixed text even though the body says "x".
  const Case cases[] = {
      {404, "", "Сервер не нашёл нужные данные", "404 Not Found"},
      {404, R"({"error":"  Нет такой версии "})", "Нет такой версии", "404 Not Found"},
      {503, R"({"error":"x"})", "Сервер недоступен, попробуйте позже", "503 Service Unavailable"},
      {418, "", "Сервер отклонил запрос", "418 I'm a teapot"},
  };
  for (const auto& c : cases) {
    cap.clear();
    answer(c.status, c.body);
    auto r = check_update("2.2.0");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), LauncherError::Kind::Rejected);
    EXPECT_EQ(r.error().display(), c.message);
    auto e = cap.find("api: request rejected");
    ASSERT_TRUE(e);
    EXPECT_EQ(log::field(*e, "status"), c.status_field);
    EXPECT_EQ(log::field(*e, "message"), c.message);
  }
}

TEST_F(CheckUpdateTest, TransportFailureIsNetwork) {
  // Overrides the fixture's address for this test only. No status ever arrives, so the kind is
  // Network and not Rejected.
  test::EnvGuard dead("LAUNCHER_API_BASE", "http://127.0.0.1:" + std::to_string(test::refused_port()));
  auto r = check_update("2.2.0");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::Network);
  EXPECT_EQ(cap.count("api: request failed"), 1u);
}

TEST_F(CheckUpdateTest, VersionNotNewerSkipsWithoutReadingTheSerial) {
  // A folder in place of last_applied.txt would log a WARN if it were read.
  fs::create_directories(appdata.app_dir() / "last_applied.txt");
  // One equal and one higher current version: the offer must be strictly newer to pass.
  for (const char* current : {"2.3.0", "2.4.0"}) {
    cap.clear();
    auto r = check_update(current);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value());
    auto e = cap.find("check_update: offered version is not newer, skipping");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->level, log::Level::Warn);
    EXPECT_EQ(log::field(*e, "offered"), "2.3.0");
    EXPECT_EQ(log::field(*e, "current"), current);
    EXPECT_EQ(cap.count("updater: last_applied.txt is unreadable, treating as 0"), 0u);
  }
}

TEST_F(CheckUpdateTest, SerialGate) {
  test::write_file(appdata.app_dir() / "last_applied.txt", "7");
  auto same = check_update("2.2.0");
  ASSERT_TRUE(same.ok() && same->has_value());  // an equal serial passes

  // 2.3.0 is still newer than 2.2.0, so the serial alone stops this offer: 7 is below 8. The file
  // is read anew on each check, so the rewrite takes effect at once.
  test::write_file(appdata.app_dir() / "last_applied.txt", "8");
  auto lower = check_update("2.2.0");
  ASSERT_TRUE(lower.ok());
  EXPECT_FALSE(lower->has_value());
  auto e = cap.find("check_update: serial regression, skipping");
  ASSERT_TRUE(e);
  EXPECT_EQ(log::field(*e, "update_serial"), "7");
  EXPECT_EQ(log::field(*e, "last_applied"), "8");
}

TEST_F(CheckUpdateTest, BaseAddressFromSettingsFile) {
  // Without this the test would prove nothing, as the variable names the same server as the
  // settings file.
  test::EnvGuard no_env("LAUNCHER_API_BASE", std::nullopt);
  test::write_file(appdata.app_dir() / "settings.json", R"({"api_base":")" + http.url("/") + R"("})");
  auto r = check_update("2.2.0");
  ASSERT_TRUE(r.ok()) << r.error().diagnostic();
  EXPECT_TRUE(r->has_value());
  EXPECT_EQ(last_path, "/api/launcher/updates/linux/x64/2.2.0");
}

TEST_F(CheckUpdateTest, UnreadableSettingsFileFailsTheCheck) {
  // LAUNCHER_API_BASE is still set here, yet the check fails before any request is logged: an
  // unreadable settings file is not passed over just because the environment gives an address.
  fs::create_directories(appdata.app_dir() / "settings.json" / "inside");
  auto r = check_update("2.2.0");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::Io);
  EXPECT_EQ(cap.count("check_update: querying backend"), 0u);
}

}  // namespace
}  // namespace hv
