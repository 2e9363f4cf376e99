// The whole download of a server (file list, game files, Java runtime) against a server that
// fails on a seeded plan: it ends with every file correct in the game folder, or with the
// failure text of the step that failed, and never with a wrong file under a final name.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/memory_store.hpp"
#include "auth/session.hpp"
#include "fault_plan.hpp"
#include "pipeline/download.hpp"
#include "platform/credential_store.hpp"
#include "servers/service.hpp"
#include "support/env.hpp"

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MemoryStore;
using test::PlannedFile;
using test::Planner;


// The tests run the whole download against a local FaultServer: plan() draws files and their
// faults from a seed, serve() publishes them with their lists, and run() downloads them into a
// temporary game folder that is then read back.
class StartDownloadFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The memory store goes in before any session call, so that ending the old session and
    // beginning the new one work on store_ and not on the store that was set before.
    previous_ = platform::set_credential_store(store_);
    (void)end_session();
    auto s = begin_session("token-1");
    ASSERT_TRUE(s.ok());
    test::write_file(appdata.app_dir() / "config.json",
                     json::dump_compact(json::Json{{"gamePath", (appdata.root() / "game").string()}}));
    Server server;
    server.id = "s1";
    server.name = "Main";
    server.config = ServerConfig{};
    store_servers(cache, s->generation, {server});
    tuning.retry_base_delay = 2ms;
    tuning.rename_step = 2ms;
    // The server stalls for 2500 ms while a read waits 1000 ms, so a planned stall ends as a
    // time-out and not as a slow success.
    tuning.read_timeout = test::kReadTimeout;
    tuning.progress_tick = 20ms;
  }
  void TearDown() override {
    (void)end_session();
    platform::set_credential_store(previous_);
  }

  // Game files under /files/, Java files under /java/; both lists served whole.
  void serve(const std::vector<PlannedFile>& files, const std::vector<PlannedFile>& java) {
    json::Json list = {{"base_url", http.url("/files/")}, {"files", json::Json::array()}};
    for (const auto& f : files) {
      // Size and digest are taken from the body as it is now, so a test may change a body after
      // plan() and the list still agrees with it.
      list["files"].push_back({{"path", f.path}, {"size", f.body.size()}, {"hash", test::md5_hex(f.body)}});
      http.add("/files/" + f.path, {f.body, f.chunked, std::nullopt, f.plan});
    }
    http.add("/api/launcher/servers/s1/files", {json::dump_compact(list), false, std::nullopt, {}});
    json::Json manifest = {{"files", json::Json::array()}};
    for (const auto& f : java) {
      manifest["files"].push_back(
          {{"path", f.path}, {"url", http.url("/java/" + f.path)}, {"size", f.body.size()}, {"hash", test::md5_hex(f.body)}});
      http.add("/java/" + f.path, {f.body, f.chunked, std::nullopt, f.plan});
    }
    http.add("/api/launcher/servers/s1/java/linux-x86-64", {json::dump_compact(manifest), false, std::nullopt, {}});
  }

  // Files as the list describes them (its size and digest are the truth here).
  std::vector<PlannedFile> plan(uint32_t seed, size_t n, size_t max_faults) {
    Planner p(seed);
    std::vector<PlannedFile> out;
    for (size_t i = 0; i < n; ++i) {
      auto f = p.file(i);
      // With size and digest both known, the planner may also draw shortened and corrupted bodies,
      // since the downloader can notice them.
      f.listed_size = f.body.size();
      f.listed_md5 = test::md5_hex(f.body);
      f.etag_md5.reset();
      f.stale.reset();
      // Draws 0 to max_faults faults, so 4 means at most four bad answers and then a whole one.
      // The count comes from the same generator as the files, so another max_faults can change
      // every later file.
      f.plan = p.faults(f, p.pick(max_faults + 1));
      out.push_back(std::move(f));
    }
    return out;
  }

  Result<void, std::string> run() { return run_download(rt, sink, DownloadOptions{"s1"}, cache, tuning); }
  fs::path game() const { return appdata.root() / "game" / "updates" / "Main"; }

  void expect_new_or_absent(const fs::path& base, const std::vector<PlannedFile>& files) {
    for (const auto& f : files) {
      if (!fs::exists(base / f.path)) continue;
      EXPECT_EQ(test::read_file(base / f.path), f.body) << f.path;
    }
  }

  test::TempAppData appdata;
  test::FaultServer http{test::kStall};
  // Reads http.url(), so it must be declared after http.
  test::EnvGuard base{"LAUNCHER_API_BASE", http.url()};
  std::shared_ptr<MemoryStore> store_ = std::make_shared<MemoryStore>();
  std::shared_ptr<platform::CredentialStore> previous_;
  ServersCache cache;
  Runtime rt;
  RecordingSink sink;
  DownloaderTuning tuning;
};

TEST_F(StartDownloadFaultsTest, TransientFaultsOnGameAndJavaFilesEndWithEveryFileCorrect) {
  for (uint32_t seed : {101u, 202u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto files = plan(seed, 40, 4);
    auto java = plan(seed + 1, 6, 2);
    java[0].path = "release";
    java[0].body = "JAVA_VERSION=\"21.0.5\"";
    // The steps were drawn for the earlier body, and an offset in them could lie past the 21 bytes
    // of the new one.
    java[0].plan.clear();
    serve(files, java);
    auto r = run();
    ASSERT_TRUE(r.ok()) << r.error();
    for (const auto& f : files) EXPECT_EQ(test::md5_hex(test::read_file(game() / f.path)), test::md5_hex(f.body)) << f.path;
    for (const auto& f : java) EXPECT_EQ(test::read_file(game() / "java" / f.path), f.body) << f.path;
    // The next seed uses the same paths, so files left from this round must not be there to be
    // found.
    fs::remove_all(game());
  }
}

TEST_F(StartDownloadFaultsTest, AFileThatNeverComesEndsTheRunWithItsTextAndNoJava) {
  auto files = plan(303, 30, 3);
  auto java = plan(304, 3, 0);
  // Five faults use up the attempts for this file, one more than the four that the test above
  // allows for.
  files[7].plan = Planner(305).faults(files[7], 5);
  serve(files, java);
  auto r = run();
  ASSERT_FALSE(r.ok());
  // The text carries the reason of the last planned fault, so it is the fifth failure that gets
  // reported.
  EXPECT_EQ(r.error(), "Не удалось скачать файл " + files[7].path + ": " + test::reason_of(files[7], files[7].plan.back()));
  EXPECT_FALSE(fs::exists(game() / files[7].path));
  expect_new_or_absent(game(), files);
  EXPECT_FALSE(fs::exists(game() / "java"));
  EXPECT_TRUE(sink.named("java_download_progress").empty());
}

TEST_F(StartDownloadFaultsTest, RefusedFileListEndsTheRunBeforeAnyFile) {
  auto files = plan(404, 5, 0);
  serve(files, {});
  // Replaces the list that serve() just added. Only the first answer is a 503; a second request
  // would get an empty body with a success status, so the text expected below belongs to the first
  // answer.
  http.add("/api/launcher/servers/s1/files", {"", false, std::nullopt, {test::Step{test::Fault::Status, 503, 0}}});
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Сервер недоступен, попробуйте позже");
  for (const auto& f : files) EXPECT_EQ(http.requests("/files/" + f.path), 0u);
  // The next start gets the list and everything arrives.
  serve(files, {});
  ASSERT_TRUE(run().ok());
  for (const auto& f : files) EXPECT_EQ(test::read_file(game() / f.path), f.body);
}

}  // namespace
}  // namespace hv
