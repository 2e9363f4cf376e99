#include "servers/service.hpp"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <future>
#include <thread>

#include "auth/keyring_fixture.hpp"
#include "auth/session.hpp"
#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"
#include "support/memory_peak.hpp"

namespace hv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string server_text(const std::string& id, const std::string& name, const std::string& config = "null") {
  return R"({"id":")" + id + R"(","name":")" + name +
         R"(","icon":"","banner":"","description":"","onlinePlayers":1,"maxPlayers":2,"tags":[],)"
         R"("status":"online","version":"1.20.1","config":)" + config + "}";
}

class ServersServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)end_session();
    server.server().set_keep_alive_timeout(1);
    server.server().Get("/api/launcher/servers", [this](const httplib::Request& req, httplib::Response& res) {
      int n = ++requests;
      {
        std::lock_guard lock(mu);
        auth.push_back(req.get_header_value("Authorization"));
        times.push_back(Clock::now());
      }
      answer(n, res);
    });
    server.start();
    base = std::make_unique<test::EnvGuard>("LAUNCHER_API_BASE", server.url());
    logs.clear();
  }
  Session sign_in(const std::string& token) {
    auto s = begin_session(token);
    EXPECT_TRUE(s.ok());
    return *s;
  }
  std::vector<std::string> ids(const std::vector<Server>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
  }

  std::string list_body = "[" + server_text("a", "Alpha") + "," + server_text("b", "Beta") + "]";
  std::function<void(int, httplib::Response&)> answer = [this](int, httplib::Response& res) {
    res.set_content(list_body, "application/json");
  };
  std::atomic<int> requests{0};
  std::mutex mu;
  std::vector<std::string> auth;
  std::vector<Clock::time_point> times;

  test::TempAppData appdata;
  test::KeyringSandbox keyring;
  test::LocalHttpServer server;
  std::unique_ptr<test::EnvGuard> base;
  log::Capture logs;
  ServersCache cache;
};

TEST_F(ServersServiceTest, FetchServersAnswersFromTheCurrentSessionsList) {
  auto signed_out = fetch_servers_command(cache);
  ASSERT_FALSE(signed_out.ok());
  EXPECT_EQ(signed_out.error().kind(), LauncherError::Kind::SignedOut);
  EXPECT_EQ(requests.load(), 0);

  auto first = sign_in("tok-1");
  auto r = fetch_servers_command(cache);
  ASSERT_TRUE(r.ok()) << r.error().diagnostic();
  EXPECT_EQ(ids(*r), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(requests.load(), 1);
  EXPECT_EQ(auth[0], "Bearer tok-1");
  auto line = logs.find("servers: list received");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->target, "halvane_lib::servers::service");
  EXPECT_EQ(log::field(*line, "count"), "2");

  // Served from the cache: no second request.
  ASSERT_TRUE(fetch_servers_command(cache).ok());
  EXPECT_EQ(requests.load(), 1);
  EXPECT_EQ(find_cached_server(cache, "b")->name, "Beta");

  // A new sign-in: the old list is no longer served or found until the new one is stored.
  sign_in("tok-2");
  EXPECT_FALSE(find_cached_server(cache, "b"));
  EXPECT_FALSE(cached_servers(cache, SESSION_GENERATION.load()));
  list_body = "[" + server_text("c", "Gamma") + "]";
  r = fetch_servers_command(cache);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(ids(*r), std::vector<std::string>{"c"});
  EXPECT_EQ(requests.load(), 2);
  EXPECT_TRUE(find_cached_server(cache, "c"));

  // After a sign-out nothing is found and fetch_servers asks for a sign-in.
  ASSERT_TRUE(end_session().ok());
  EXPECT_FALSE(find_cached_server(cache, "c"));
  EXPECT_EQ(fetch_servers_command(cache).error().display(), "Войдите в аккаунт");
}

TEST_F(ServersServiceTest, StoresOfAnOlderSessionAreDropped) {
  auto s = sign_in("t");
  std::vector<Server> list = *json::from_text<std::vector<Server>>("[" + server_text("x", "X") + "]");
  store_servers(cache, s.generation - 1, list);
  EXPECT_FALSE(cached_servers(cache, s.generation - 1));
  EXPECT_FALSE(cached_servers(cache, s.generation));
  EXPECT_FALSE(find_cached_server(cache, "x"));
  store_servers(cache, s.generation, list);
  EXPECT_TRUE(cached_servers(cache, s.generation));
  // A later store of the old generation does not replace the current list.
  store_servers(cache, s.generation - 1, {});
  EXPECT_EQ(cached_servers(cache, s.generation)->size(), 1u);
}

TEST_F(ServersServiceTest, SignOutWhileTheListIsOnItsWay) {
  std::promise<void> reached, released;
  auto released_future = released.get_future().share();
  answer = [&](int, httplib::Response& res) {
    reached.set_value();
    released_future.wait();
    res.set_content(list_body, "application/json");
  };
  auto s = sign_in("t");
  auto pending = std::async(std::launch::async, [&] { return fetch_servers_command(cache); });
  reached.get_future().wait();
  ASSERT_TRUE(end_session().ok());
  released.set_value();
  auto r = pending.get();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(ids(*r), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(cached_servers(cache, s.generation));
  EXPECT_FALSE(cached_servers(cache, SESSION_GENERATION.load()));
}

TEST_F(ServersServiceTest, LookupsCompareIdsExactly) {
  list_body = "[" + server_text("Main", "first") + "," + server_text("main", "second") + "," +
              server_text("Main", "third") + "," + server_text("", "empty") + "]";
  sign_in("t");
  ASSERT_TRUE(fetch_servers_command(cache).ok());
  EXPECT_EQ(find_cached_server(cache, "Main")->name, "first");
  EXPECT_EQ(find_cached_server(cache, "main")->name, "second");
  EXPECT_EQ(find_cached_server(cache, "")->name, "empty");
  EXPECT_FALSE(find_cached_server(cache, "MAIN"));
  EXPECT_FALSE(find_cached_server(cache, " Main"));
}

TEST_F(ServersServiceTest, FailuresLeaveTheCacheAsItWas) {
  auto s = sign_in("t");
  ASSERT_TRUE(fetch_server_list(cache, s).ok());

  // One bad server: the whole answer is unreadable.
  answer = [](int, httplib::Response& res) {
    res.set_content("[" + server_text("ok", "Ok") + "," + server_text("bad", "Bad", "{\"ignoring\":[]}") + "]",
                    "application/json");
  };
  logs.clear();
  auto r = fetch_server_list(cache, s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Сервер прислал непонятный ответ, попробуйте позже");
  auto line = logs.find("api: response body unreadable");
  ASSERT_TRUE(line);
  EXPECT_NE(log::field(*line, "error")->find("optionalMods"), std::string::npos);
  EXPECT_EQ(ids(*cached_servers(cache, s.generation)), (std::vector<std::string>{"a", "b"}));

  // A refusal.
  answer = [](int, httplib::Response& res) {
    res.status = 404;
    res.set_content("", "text/plain");
  };
  r = fetch_server_list(cache, s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Сервер не нашёл нужные данные");
  EXPECT_TRUE(cached_servers(cache, s.generation));

  // 401: the session ends and the next fetch_servers asks for a sign-in.
  answer = [](int, httplib::Response& res) { res.status = 401; };
  r = fetch_server_list(cache, s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::SessionExpired);
  EXPECT_FALSE(keyring.store->stored());
  EXPECT_EQ(fetch_servers_command(cache).error().kind(), LauncherError::Kind::SignedOut);

  // The store refusing.
  keyring.store->put("t");
  keyring.store->refuse_reads = true;
  EXPECT_EQ(fetch_servers_command(cache).error().kind(), LauncherError::Kind::Keyring);
}

// 400 KB of brackets: refused as unreadable at once, not after minutes of a worker's time.
TEST_F(ServersServiceTest, DeepNestingIsAnUnreadableAnswerAtOnce) {
  auto s = sign_in("t");
  ASSERT_TRUE(fetch_server_list(cache, s).ok());
  answer = [](int, httplib::Response& res) {
    res.set_content(std::string(200000, '[') + std::string(200000, ']'), "application/json");
  };
  logs.clear();
  auto start = Clock::now();
  auto r = fetch_server_list(cache, s);
  EXPECT_LT(Clock::now() - start, 1s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Сервер прислал непонятный ответ, попробуйте позже");
  auto line = logs.find("api: response body unreadable");
  ASSERT_TRUE(line);
  EXPECT_NE(log::field(*line, "error")->find("nesting deeper than 128 levels"), std::string::npos);
  EXPECT_EQ(ids(*cached_servers(cache, s.generation)), (std::vector<std::string>{"a", "b"}));
}

// Served from the cache, each call only reads the token from the credential store (the real
// Secret Service here); the launcher's refresh and the page make such calls every minute for as
// long as it runs, so none of them may leave memory behind. (bench/run-token-reads.sh follows
// 10 000 calls.)
TEST_F(ServersServiceTest, CallsFromTheCacheLeaveNoMemoryBehind) {
  if (!test::memory_is_measurable()) GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
  sign_in("t");
  ASSERT_TRUE(fetch_servers_command(cache).ok());
  // The first calls fill the caches of the libraries underneath.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(fetch_servers_command(cache).ok());
  logs.clear();
  ::malloc_trim(0);
  const size_t before = test::memory_now();
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(fetch_servers_command(cache).ok()) << i;
  ::malloc_trim(0);
  const size_t after = test::memory_now();
  // Each read once kept some 1.3 KB: 2.6 MB over these calls.
  EXPECT_LT(after, before + (1u << 20)) << "grew by " << (static_cast<double>(after) - before) / 2000 << " bytes a call";
  EXPECT_EQ(requests.load(), 1);
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(ServersServiceTest, DefaultChoicesAreSavedAndTheirFailureOnlyWarns) {
  const std::string config =
      R"({"optionalMods":[{"id":"c","name":"","description":"","type":"multiple","mods":[)"
      R"({"id":"m","name":"","files":[],"description":"","enabledDefault":true}]}],"ignoring":[]})";
  list_body = "[" + server_text("a", "Alpha", config) + "]";
  sign_in("t");
  ASSERT_TRUE(fetch_servers_command(cache).ok());
  const auto path = appdata.app_dir() / "config.json";
  std::string text = test::read_file(path);
  EXPECT_NE(text.find(R"("serverId": "a")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("enabledMods": [)"), std::string::npos) << text;

  // From the cache too: a removed entry is added again.
  std::filesystem::remove(path);
  ASSERT_TRUE(fetch_servers_command(cache).ok());
  EXPECT_EQ(requests.load(), 1);
  EXPECT_TRUE(std::filesystem::exists(path));

  // config.json cannot be read: the list is answered all the same.
  std::filesystem::remove(path);
  std::filesystem::create_directories(path);
  logs.clear();
  auto r = fetch_servers_command(cache);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 1u);
  auto line = logs.find("servers: could not save default optional mods: Не удалось прочитать настройки");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, log::Level::Warn);
  EXPECT_TRUE(line->fields.empty());
}

class RefreshTaskTest : public ServersServiceTest {
 protected:
  void TearDown() override {
    if (task) task->stop();
    runtime.shutdown();
  }
  Runtime runtime{Runtime::Sizes{2, 2}};
  std::shared_ptr<ServersCache> shared = std::make_shared<ServersCache>();
  std::shared_ptr<Interval> task;
};

TEST_F(RefreshTaskTest, WithoutATokenNothingHappens) {
  task = servers_refresh_task(runtime, shared, 50ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(requests.load(), 0);
  EXPECT_TRUE(logs.events().empty());
}

TEST_F(RefreshTaskTest, TicksAtOnceThenEveryPeriodAndCatchesUp) {
  auto s = sign_in("t");
  std::atomic<int> running{0}, overlap{0};
  answer = [&](int n, httplib::Response& res) {
    if (++running > 1) ++overlap;
    // The first answer is slow: three ticks fall due meanwhile and come at once afterwards.
    if (n == 1) std::this_thread::sleep_for(1000ms);
    --running;
    res.set_content(list_body, "application/json");
  };
  auto started = Clock::now();
  task = servers_refresh_task(runtime, shared, 300ms);
  while (requests.load() < 6 && Clock::now() - started < 4s) std::this_thread::sleep_for(5ms);
  task->stop();
  ASSERT_GE(requests.load(), 6);
  std::lock_guard lock(mu);
  // The first tick at once: before the first period ends (its request reads the token from the
  // credential store over D-Bus, which a sanitizer build makes slow).
  EXPECT_LT(times[0] - started, 250ms);
  // Ticks 2 to 4 fell due while the first ran: delivered one after another, without waiting
  // a period between them.
  EXPECT_GE(times[1] - started, 1000ms);
  EXPECT_LT(times[3] - times[1], 250ms);
  // Caught up: the fifth waits for its own due time (1200 ms after the start).
  EXPECT_GE(times[4] - started, 1180ms);
  EXPECT_EQ(overlap.load(), 0);
  EXPECT_TRUE(cached_servers(*shared, s.generation));
  EXPECT_GE(logs.count("servers: cache refreshed"), 5u);
  EXPECT_EQ(logs.find("servers: cache refreshed")->level, log::Level::Debug);
}

TEST_F(RefreshTaskTest, FailuresAreLoggedByKind) {
  sign_in("t");
  answer = [](int, httplib::Response& res) { res.status = 503; };
  refresh_servers_once(*shared);
  auto failed = logs.find("servers: background refresh failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->level, log::Level::Debug);
  EXPECT_NE(log::field(*failed, "error")->find("Rejected"), std::string::npos);

  keyring.store->refuse_reads = true;
  logs.clear();
  refresh_servers_once(*shared);
  EXPECT_NE(log::field(*logs.find("servers: background refresh failed"), "error")->find("Keyring"),
            std::string::npos);
  keyring.store->refuse_reads = false;

  answer = [](int, httplib::Response& res) { res.status = 401; };
  logs.clear();
  refresh_servers_once(*shared);
  auto expired = logs.find("servers: session expired, signed out");
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->level, log::Level::Info);
  EXPECT_FALSE(keyring.store->stored());
  EXPECT_EQ(logs.count("servers: background refresh failed"), 0u);
  EXPECT_EQ(fetch_servers_command(*shared).error().kind(), LauncherError::Kind::SignedOut);
}

}  // namespace
}  // namespace hv
