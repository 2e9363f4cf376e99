/*
 * Runs the whole download of a game server's files and its Java runtime against a local test HTTP
 * server and a temporary app folder. The fixture installs a memory credential store, begins a
 * session, caches one server and publishes default file lists. A test then changes one of these,
 * calls `run()` and checks the files on disk, the log records, the progress events and the request
 * counts. `logs` and `sink` collect across several runs in one test, so a test clears or counts
 * them in between. The tests at the end call the guard, the options parser and the Java helpers
 * without the fixture.
 */
#include "pipeline/download.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>

#include "auth/session.hpp"
#include "core/logging/capture.hpp"
#include "download_server.hpp"
#include "pipeline/java_download.hpp"
#include "platform/credential_store.hpp"
#include "support/memory_store.hpp"
#include "servers/service.hpp"
#include "support/env.hpp"

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Answer;
using test::MemoryStore;


// Size and MD5 are computed from the body, so an entry describes exactly what `set_files` serves
// for it. For {"mods/a.jar", "jar a"} the list says size 5 and the MD5 of those five bytes.
std::string file_list(const std::string& base, const std::vector<std::tuple<std::string, std::string>>& files) {
  // "files" is created as an array up front, so an empty list still sends an empty array and not a
  // missing key.
  json::Json j = {{"base_url", base}, {"files", json::Json::array()}};
  for (const auto& [path, body] : files)
    j["files"].push_back({{"path", path}, {"size", body.size()}, {"hash", test::md5_hex(body)}});
  return json::dump_compact(j);
}

// Member order matters here: `base` reads `http.url()` in its initializer, so `http` has to be
// declared before it.
class RunDownloadTest : public ::testing::Test {
 protected:
  // The memory store goes in first, so that the session calls below work on it. The session is
  // ended before a new one begins because session state outlives a single fixture object.
  void SetUp() override {
    previous = platform::set_credential_store(store);
    (void)end_session();
    // A fatal failure in SetUp keeps the test body from running, so `*s` is reached only when a
    // session exists.
    auto s = begin_session("token-1");
    ASSERT_TRUE(s.ok());
    session = *s;
    // `gamePath` has to agree with `game()`, which rebuilds the same folder by hand and adds
    // "updates" and the server name.
    test::write_file(appdata.app_dir() / "config.json",
                     json::dump_compact(json::Json{{"gamePath", (appdata.root() / "game").string()}}));
    // The id "s1" is part of the API routes below, while the name "Main" becomes the folder name
    // on disk.
    server.id = "s1";
    server.name = "Main";
    // An engaged configuration, even a default one, is what lets the run remove extra files;
    // without it no removal takes place.
    server.config = ServerConfig{};
    // The entry is stored under the generation of the session just begun. A test that edits
    // `server` has to store it again, as the cache is what the run gets.
    store_servers(cache, session.generation, {server});
    tuning.retry_base_delay = 1ms;
    tuning.progress_tick = 20ms;
    // These two bodies have 5 and 3 bytes, which is where the 8 bytes in the plan record come
    // from.
    set_files({{"mods/a.jar", "jar a"}, {"config/x.cfg", "cfg"}});
    set_java({{"release", "JAVA_VERSION=21"}, {"bin/java", "#!java"}});
  }
  // The session ends while the memory store is still installed, so this does not reach the
  // previous store, which is put back last.
  void TearDown() override {
    (void)end_session();
    platform::set_credential_store(previous);
  }
  // Replaces the list as a whole and sets the body of each listed file, so the two stay in step.
  // Bodies set by an earlier call stay served. A test that wants a file to fail overrides its
  // "/files/" route after this call.
  void set_files(const std::vector<std::tuple<std::string, std::string>>& files) {
    http.set("/api/launcher/servers/s1/files", Answer{200, file_list(http.url("/files/"), files)});
    for (const auto& [path, body] : files) http.set("/files/" + path, Answer{200, body});
  }
  // Entries carry a null hash, so a Java file already on disk can be judged by its length only.
  // Unlike game files, each one brings its own absolute address.
  void set_java(const std::vector<std::tuple<std::string, std::string>>& files) {
    json::Json j = {{"files", json::Json::array()}};
    for (const auto& [path, body] : files) {
      j["files"].push_back({{"path", path}, {"url", http.url("/java/" + path)}, {"size", body.size()}, {"hash", nullptr}});
      http.set("/java/" + path, Answer{200, body});
    }
    // The route names the platform, so the Java step succeeds only where the run asks for
    // linux-x86-64.
    http.set("/api/launcher/servers/s1/java/linux-x86-64", Answer{200, json::dump_compact(j)});
  }
  // Passes the shortened `tuning`, unlike the tests that go through `start_download_command`.
  Result<void, std::string> run(const std::string& id = "s1") {
    return run_download(rt, sink, DownloadOptions{id}, cache, tuning);
  }
  // The folder name is fixed to "Main" and does not follow a test that changes `server.name`.
  fs::path game() const { return appdata.root() / "game" / "updates" / "Main"; }
  // Keeps the order of the records. The prefix test at position 0 leaves out "java_download: ..."
  // and "cleanup: ..." records, so the result is the sequence of the main steps alone.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : logs.events())
      if (e.target == "halvane_lib::pipeline::download" && e.message.rfind("download", 0) == 0) out.push_back(e.message);
    return out;
  }

  test::TempAppData appdata;
  test::DownloadServer http;
  test::EnvGuard base{"LAUNCHER_API_BASE", http.url()};
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<platform::CredentialStore> previous;
  Session session;
  Server server;
  ServersCache cache;
  Runtime rt;
  RecordingSink sink;
  DownloaderTuning tuning;
  log::Capture logs;
};

// Three runs over one folder: a full fetch, a run with nothing to fetch, and a run after the Java
// release has changed.
TEST_F(RunDownloadTest, FetchesFilesRemovesExtrasThenTheJavaRuntime) {
  test::write_file(game() / "mods" / "stray.jar", "old");
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(test::read_file(game() / "mods/a.jar"), "jar a");
  EXPECT_EQ(test::read_file(game() / "config/x.cfg"), "cfg");
  EXPECT_EQ(test::read_file(game() / "java/bin/java"), "#!java");
  EXPECT_FALSE(fs::exists(game() / "mods/stray.jar"));
  // The exact sequence matters: the game files are finished before the Java step begins, and
  // "complete" comes only after both.
  EXPECT_EQ(messages(), (std::vector<std::string>{"download: start", "download: file list received",
                                                  "download: plan ready", "download: all files done",
                                                  "download: files done, starting Java", "download: complete"}));
  auto plan = logs.find("download: plan ready");
  EXPECT_EQ(log::field(*plan, "manifest"), "2");
  EXPECT_EQ(log::field(*plan, "rejected"), "0");
  EXPECT_EQ(log::field(*plan, "to_download"), "2");
  // "jar a" has 5 bytes and "cfg" has 3, together 8.
  EXPECT_EQ(log::field(*plan, "bytes"), "8");
  EXPECT_EQ(log::field(*logs.find("download: complete"), "server"), "Main");
  EXPECT_EQ(sink.named("download_progress").back().payload["completed"], true);
  // The Java step counts its own files under its own event name: "release" and "bin/java".
  EXPECT_EQ(sink.named("java_download_progress").back().payload["totalFiles"], 2);
  EXPECT_TRUE(logs.find("java_download: all files done"));

  // Everything in place: nothing fetched, no events, only the manifest and the release asked;
  // the removal still finds what came in since.
  test::write_file(game() / "mods" / "late-stray.jar", "new");
  // Events pile up in the sink over all runs, so an unchanged count shows that the second run sent
  // none.
  size_t events = sink.events().size();
  // Without this the searches below could match records of the first run.
  logs.clear();
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(sink.events().size(), events);
  EXPECT_EQ(log::field(*logs.find("download: plan ready"), "to_download"), "0");
  EXPECT_FALSE(fs::exists(game() / "mods/late-stray.jar"));
  // Only the late stray is counted. The files under "java" are not in the game's file list either,
  // yet they are not treated as extras.
  EXPECT_EQ(log::field(*logs.find("cleanup: removing extra files"), "count"), "1");
  EXPECT_TRUE(logs.find("java_download: all files present, skipping"));
  EXPECT_EQ(http.requests("/java/release"), 2u);  // fetched once, compared once
  EXPECT_EQ(http.requests("/java/bin/java"), 1u);

  // The service's release changed by one byte: the Java folder is emptied and fetched anew.
  test::write_file(game() / "java" / "user.txt", "mine");
  // Both release texts are 15 bytes long and have no hash, so a check by length would take the old
  // file for current. Only comparing the contents shows the change.
  set_java({{"release", "JAVA_VERSION=22"}, {"bin/java", "#!java"}});
  ASSERT_TRUE(run().ok());
  auto w = logs.find("java_download: версия Java изменилась, переустанавливаю среду выполнения");
  ASSERT_TRUE(w);
  EXPECT_EQ(log::field(*w, "dir"), (game() / "java").string());
  EXPECT_FALSE(fs::exists(game() / "java" / "user.txt"));
  EXPECT_EQ(test::read_file(game() / "java/release"), "JAVA_VERSION=22");
  // The body of "bin/java" did not change, but emptying the folder removed it, so it is fetched a
  // second time.
  EXPECT_EQ(http.requests("/java/bin/java"), 2u);
}

// An entry named like another entry's partial file would replace that partial file while it is
// written: it is left out of the plan and of the Java step, and the other file arrives whole.
TEST_F(RunDownloadTest, AnEntryNamedLikeAnotherOnesPartialFileIsLeftOut) {
  const std::string jar(20 << 10, 'j');
  const std::string modules(30 << 10, 'm');
  set_files({{"mods/big.jar", jar}, {"mods/big.jar.part", "0123456789"}});
  set_java({{"release", "JAVA_VERSION=21"}, {"lib/modules", modules}, {"lib/modules.part", "small"}});
  // The second pass finds both files in place. The skipped entries are reported again, as the
  // lists still hold them, but nothing is fetched.
  for (int pass = 0; pass < 2; ++pass) {
    logs.clear();
    ASSERT_TRUE(run().ok()) << pass;
    EXPECT_EQ(test::read_file(game() / "mods/big.jar"), jar) << pass;
    EXPECT_EQ(test::read_file(game() / "java/lib/modules"), modules) << pass;
    EXPECT_FALSE(fs::exists(game() / "mods/big.jar.part")) << pass;
    EXPECT_FALSE(fs::exists(game() / "java/lib/modules.part")) << pass;
    ASSERT_EQ(logs.count("download: partial file path in manifest, skipped"), 1u) << pass;
    EXPECT_EQ(log::field(*logs.find("download: partial file path in manifest, skipped"), "path"), "mods/big.jar.part");
    ASSERT_EQ(logs.count("java_download: partial file path in manifest, skipped"), 1u) << pass;
    EXPECT_EQ(log::field(*logs.find("java_download: partial file path in manifest, skipped"), "path"),
              "lib/modules.part");
    // Two entries were listed, but the one left out no longer counts in the plan.
    EXPECT_EQ(log::field(*logs.find("download: plan ready"), "manifest"), "1") << pass;
  }
  // One request over two passes: the file written by the first pass was accepted as complete by
  // the second.
  EXPECT_EQ(http.requests("/files/mods/big.jar"), 1u);
  EXPECT_EQ(http.requests("/files/mods/big.jar.part"), 0u);
  EXPECT_EQ(http.requests("/java/lib/modules.part"), 0u);
}

// The server is looked up before the game folder is made. SetUp writes only the path into the
// configuration and never creates the folder, so its absence shows that the run left nothing
// there.
TEST_F(RunDownloadTest, UnknownServerFailsBeforeAnythingIsCreated) {
  auto r = run("nope");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Сервер с ID nope не найден");
  EXPECT_TRUE(logs.find("download: server fetch failed: Сервер с ID nope не найден"));
  EXPECT_FALSE(fs::exists(appdata.root() / "game"));
}

// "CON" is a reserved device name on Windows and is refused as a folder name on this platform too.
TEST_F(RunDownloadTest, InvalidServerNameFailsWithTheFolderText) {
  server.name = "CON";
  store_servers(cache, session.generation, {server});
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Недопустимое имя сервера «CON» для папки игры");
  // With "start" as the only main step, the run ended before a file list was received.
  EXPECT_EQ(messages(), std::vector<std::string>{"download: start"});
}

// A regular file at "updates" makes it impossible to create "updates/Main" below it.
TEST_F(RunDownloadTest, GameFolderThatCannotBeCreated) {
  test::write_file(appdata.root() / "game" / "updates", "a file where the folder must go");
  auto r = run();
  ASSERT_FALSE(r.ok());
  // Only the fixed beginning is compared; the detail after it is left open.
  EXPECT_EQ(r.error().rfind("Ошибка создания директории для загрузки: ", 0), 0u) << r.error();
}

// The token disappears after the session has begun and the server has been cached. The lookup
// therefore still succeeds, and the missing token shows only when the file list is asked for,
// after the folder exists.
TEST_F(RunDownloadTest, VanishedTokenFailsAfterTheFolderIsCreated) {
  store->clear();
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Войдите в аккаунт");
  EXPECT_TRUE(logs.find("download: files list failed: Войдите в аккаунт"));
  EXPECT_TRUE(fs::is_directory(game()));
}

// Against an empty list every local file would look like an extra, so the removal is skipped and
// the stray file stays. An empty list is still a success, and the Java step follows.
TEST_F(RunDownloadTest, EmptyListSkipsCleanupAndStillRunsJava) {
  set_files({});
  test::write_file(game() / "stray.txt", "x");
  ASSERT_TRUE(run().ok());
  EXPECT_TRUE(logs.find("download: manifest is empty or mostly rejected, cleanup skipped"));
  EXPECT_TRUE(fs::exists(game() / "stray.txt"));
  EXPECT_TRUE(sink.named("download_progress").empty());
  EXPECT_TRUE(fs::exists(game() / "java/bin/java"));
}

// Both cases reject two entries that lead outside the folder. With 2 of 3 rejected the list is
// mostly bad and nothing is removed; with 2 of 4 exactly half is left, which is enough for the
// removal to run.
TEST_F(RunDownloadTest, CleanupDecisionCountsRejectedEntries) {
  struct Case {
    std::vector<std::tuple<std::string, std::string>> files;
    bool cleaned;
  } cases[] = {
      {{{"ok.txt", "a"}, {"../x", "b"}, {"/y", "c"}}, false},
      {{{"ok.txt", "a"}, {"ok2.txt", "d"}, {"../x", "b"}, {"/y", "c"}}, true},
  };
  for (const auto& c : cases) {
    logs.clear();
    set_files(c.files);
    // Written anew for each case, so that the result does not depend on the case before.
    test::write_file(game() / "stray.txt", "x");
    ASSERT_TRUE(run().ok());
    EXPECT_EQ(!fs::exists(game() / "stray.txt"), c.cleaned) << c.files.size();
    EXPECT_EQ(log::field(*logs.find("download: plan ready"), "rejected"), "2");
  }
}

// Neither cleanup record appears: the removal is not even considered, which differs from the empty
// list, where skipping it is logged.
TEST_F(RunDownloadTest, ServerWithoutConfigurationGetsNoRemoval) {
  server.config.reset();
  store_servers(cache, session.generation, {server});
  test::write_file(game() / "stray.txt", "x");
  ASSERT_TRUE(run().ok());
  EXPECT_TRUE(fs::exists(game() / "stray.txt"));
  EXPECT_FALSE(logs.find("download: manifest is empty or mostly rejected, cleanup skipped"));
  EXPECT_FALSE(logs.find("cleanup: scanning for extra files"));
}

// The run hands the downloader's text on unchanged, with the listed path and the status in it.
TEST_F(RunDownloadTest, FailedFileEndsTheRunWithTheDownloaderText) {
  http.set("/files/mods/a.jar", Answer{404});
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось скачать файл mods/a.jar: сервер ответил кодом 404");
  EXPECT_FALSE(logs.find("download: all files done"));
}

// The answer is valid JSON without "files", so reading it fails rather than the request. The run
// as a whole fails, but the game files fetched before the Java step stay in place.
TEST_F(RunDownloadTest, JavaFailureKeepsTheGameFiles) {
  http.set("/api/launcher/servers/s1/java/linux-x86-64", Answer{200, "{\"nope\":1}"});
  auto r = run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Сервер прислал непонятный ответ, попробуйте позже");
  EXPECT_TRUE(logs.find("download: Java failed: Сервер прислал непонятный ответ, попробуйте позже"));
  EXPECT_FALSE(logs.find("download: complete"));
  EXPECT_TRUE(fs::exists(game() / "mods/a.jar"));
}

TEST_F(RunDownloadTest, ReleaseThatCannotBeFetchedSkipsTheVersionCheck) {
  ASSERT_TRUE(run().ok());
  http.set("/java/release", Answer{404});
  // Only this file is missing now. The local "release" still has the listed length, so it is not
  // fetched again and its 404 does no harm beyond the skipped check.
  fs::remove(game() / "java/bin/java");
  logs.clear();
  ASSERT_TRUE(run().ok());
  auto w = logs.find("java_download: release недоступен, пропускаю проверку версии");
  ASSERT_TRUE(w);
  EXPECT_EQ(log::field(*w, "status"), "404 Not Found");
  EXPECT_EQ(log::field(*logs.find("java_download: files to fetch"), "count"), "1");
}

TEST_F(RunDownloadTest, SecondStartForTheSameServerIsRefusedWhileTheFirstRuns) {
  Answer slow{200, file_list(http.url("/files/"), {{"mods/a.jar", "jar a"}})};
  // Holds the first run at its file list long enough for the second call to arrive.
  slow.stall = std::chrono::milliseconds(400);
  http.set("/api/launcher/servers/s1/files", slow);
  // The future of `std::async` waits in its destructor, so even an early return from a failed
  // assertion does not let the thread outlive the fixture members it uses by reference.
  auto first = std::async(std::launch::async, [&] { return start_download_command(rt, sink, {"s1"}, cache); });
  // Waits for the first run's start record, at most 200 * 5 ms = 1 s, so that the second call
  // cannot overtake it.
  for (int i = 0; i < 200 && !logs.find("download: start"); ++i) std::this_thread::sleep_for(5ms);
  auto second = start_download_command(rt, sink, {"s1"}, cache);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Загрузка сервера s1 уже выполняется");
  // `get()` waits for the first run to end; only then is the id free for the next call.
  EXPECT_TRUE(first.get().ok());
  EXPECT_TRUE(start_download_command(rt, sink, {"s1"}, cache).ok());
  // A failed run lets go of its id too.
  EXPECT_FALSE(start_download_command(rt, sink, {"gone"}, cache).ok());
  EXPECT_TRUE(acquire_download_guard("gone").ok());
}

// The guard lives inside the returned result, so an id is taken for as long as that object exists.
// Moving `first` into an inner scope ends its life there and frees "g1", while "g2" was free all
// along.
TEST(DownloadGuardTest, OneRunPerServerId) {
  log::Capture logs;
  auto first = acquire_download_guard("g1");
  ASSERT_TRUE(first.ok());
  auto other = acquire_download_guard("g2");
  EXPECT_TRUE(other.ok());
  auto second = acquire_download_guard("g1");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Загрузка сервера g1 уже выполняется");
  auto w = logs.find("download already running, skipping");
  ASSERT_TRUE(w);
  EXPECT_EQ(log::field(*w, "server_id"), "g1");
  { auto released = std::move(first); }
  EXPECT_TRUE(acquire_download_guard("g1").ok());
  EXPECT_TRUE(acquire_download_guard("G1").ok());  // ids compare exactly
}

// Unknown keys such as "serverName" are ignored. An id of the wrong type, a missing id, an array
// of any length but one, and a bare string are all errors.
TEST(DownloadOptionsTest, ObjectOrOneElementArray) {
  EXPECT_EQ(json::from_text<DownloadOptions>(R"({"serverId":"a","serverName":"x"})")->server_id, "a");
  EXPECT_EQ(json::from_text<DownloadOptions>(R"(["a"])")->server_id, "a");
  for (auto bad : {R"({"serverId":5})", R"({})", R"(["a","b"])", R"([])", R"("a")"})
    EXPECT_FALSE(json::from_text<DownloadOptions>(bad).ok()) << bad;
  // The error text names the expected type, which tells the reader what the number stood in place
  // of.
  EXPECT_NE(json::from_text<DownloadOptions>("5").error().find("struct DownloadOptions"), std::string::npos);
}

// The task path gets a "java/" prefix for messages and progress, while the destination is built
// from the given folder. The MD5 is turned to lower case, a missing size stays empty, and the
// entry that climbs out of the folder is logged and dropped.
TEST(JavaTasksTest, EntriesBecomeTasksUnderJava) {
  log::Capture logs;
  std::vector<JavaManifestEntry> entries = {{"bin/java.exe", "http://h/j", 5, "ABCDEF0123456789ABCDEF0123456789"},
                                            {"../x", "http://h/x", 1, std::nullopt},
                                            {"lib/a", "http://h/a", std::nullopt, std::nullopt}};
  auto tasks = collect_java_tasks("/g/java", entries);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].path, "java/bin/java.exe");
  EXPECT_EQ(tasks[0].dest, fs::path("/g/java/bin/java.exe"));
  EXPECT_EQ(tasks[0].url, "http://h/j");
  EXPECT_EQ(tasks[0].md5, "abcdef0123456789abcdef0123456789");
  EXPECT_FALSE(tasks[1].size);
  EXPECT_EQ(log::field(*logs.find("java_download: unsafe path in manifest, skipped"), "path"), "../x");
}

// "same" has the listed 5 bytes and "nosize" has no length to compare, so both count as present.
// "other" has 3 bytes instead of 5, "absent" does not exist, and "folder" is not a regular file,
// so these are missing. The result keeps the order of the input.
TEST(JavaTasksTest, FilterMissingByLengthOnly) {
  test::TempDir dir;
  test::write_file(dir.path() / "same", "12345");
  test::write_file(dir.path() / "other", "123");
  test::write_file(dir.path() / "nosize", "anything");
  fs::create_directories(dir.path() / "folder");
  auto t = [&](std::string name, std::optional<uint64_t> size) {
    return DownloadTask{size, name, "u", dir.path() / name, std::string("00000000000000000000000000000000")};
  };
  auto missing = filter_missing_files({t("same", 5), t("other", 5), t("nosize", std::nullopt), t("absent", 1),
                                       t("folder", std::nullopt)});
  std::vector<std::string> names;
  for (auto& m : missing) names.push_back(m.path);
  EXPECT_EQ(names, (std::vector<std::string>{"other", "absent", "folder"}));
}

TEST(JavaReleaseTest, FirstReleaseInAnySubFolderIsCompared) {
  test::DownloadServer http;
  test::TempDir dir;
  log::Capture logs;
  test::write_file(dir.path() / "jre" / "release", "old");
  test::write_file(dir.path() / "jre" / "bin" / "x", "keep?");
  http.set("/jre/release", Answer{200, "new"});
  http.set("/release", Answer{200, "old"});
  // The first task differs from the service ("old" against "new"), while the second one's address
  // serves "old". The reinstall below therefore shows that the first release in the list decides.
  std::vector<DownloadTask> tasks = {
      DownloadTask{3, "java/jre/release", http.url("/jre/release"), dir.path() / "jre" / "release", std::nullopt},
      DownloadTask{3, "java/release", http.url("/release"), dir.path() / "release", std::nullopt}};
  HttpClient client(java_client_options());
  verify_java_release(client, dir.path(), tasks);
  EXPECT_TRUE(logs.find("java_download: версия Java изменилась, переустанавливаю среду выполнения"));
  EXPECT_TRUE(fs::is_directory(dir.path()));
  // Everything below the folder goes, even "jre/bin/x", which no task names; the folder itself
  // stays.
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // A refused connection: a warning with the client's text, nothing removed.
  logs.clear();
  test::write_file(dir.path() / "release", "same");
  std::vector<DownloadTask> refused = {DownloadTask{4, "java/release",
                                                    "http://127.0.0.1:" + std::to_string(test::refused_port()) + "/r",
                                                    dir.path() / "release", std::nullopt}};
  // When the service cannot be reached, the versions cannot be compared, so the installed runtime
  // is kept.
  verify_java_release(client, dir.path(), refused);
  EXPECT_TRUE(logs.find("java_download: release не скачался, пропускаю проверку версии"));
  EXPECT_TRUE(fs::exists(dir.path() / "release"));
}

}  // namespace
}  // namespace hv
