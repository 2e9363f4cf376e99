/*
 * Drives `download_all` against a local test HTTP server and checks which failures are tried
 * again, how a body is verified, how it reaches its final name and what progress is reported. The
 * fixture builds tasks whose path serves as request path and as destination, and `run()` hands
 * them over with shortened waits. Disk failures come from replacement file layers that override
 * single operations. Results are read from four places: the returned text, the files on disk, the
 * log records and the server's request counts. The last test checks `local_file_matches` on its
 * own.
 */
#include "pipeline/file_downloader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "core/json/record.hpp"
#include "core/logging/capture.hpp"
#include "download_server.hpp"
#include "support/env.hpp"

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Answer;

// The event name is the caller's choice; the progress checks look for events under this same name.
constexpr std::string_view kEvent = "download_progress";

class DownloaderTest : public ::testing::Test {
 protected:
  // Cuts the waits to milliseconds, as many tests run through all five attempts. Tests that
  // measure time set their own values.
  DownloaderTest() {
    tuning.retry_base_delay = 5ms;
    tuning.rename_step = 5ms;
    tuning.progress_tick = 20ms;
  }

  // Sets nothing on the server, so a path without a `server.set` call is answered with 404.
  // Leaving out size or MD5 stands for a list that does not give them.
  DownloadTask task(const std::string& path, std::optional<uint64_t> size = std::nullopt,
                    std::optional<std::string> md5 = std::nullopt) {
    return DownloadTask{size, path, server.url("/" + path), dir.path() / path, std::move(md5)};
  }
  // A task that the list describes exactly, and the server serves plainly.
  DownloadTask served(const std::string& path, const std::string& body) {
    server.set("/" + path, Answer{200, body});
    return task(path, body.size(), test::md5_hex(body));
  }
  // Works on a copy of `tuning`, so a file layer given for one call does not stay for the next.
  // The layer is a bare pointer that the caller keeps alive until the call returns; null selects
  // the ordinary one.
  Result<void, std::string> run(std::vector<DownloadTask> tasks, DownloadFileLayer* files = nullptr) {
    DownloaderTuning t = tuning;
    t.files = files;
    return download_all(rt, sink, std::move(tasks), kEvent, t);
  }
  // One entry for each wait between attempts, in log order: five failed attempts give four
  // entries, and an empty result means that nothing was tried again.
  std::vector<std::string> retry_delays() const {
    std::vector<std::string> out;
    for (const auto& e : logs.events())
      if (e.message == "file_downloader: retry") out.push_back(*log::field(e, "delay"));
    return out;
  }

  test::DownloadServer server;
  test::TempDir dir;
  Runtime rt;
  RecordingSink sink;
  DownloaderTuning tuning;
  log::Capture logs;
};

TEST_F(DownloaderTest, EmptyListSucceedsWithoutAnyEvent) {
  ASSERT_TRUE(run({}).ok());
  // Longer than two progress ticks of 20 ms, so a ticker left running would have shown itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(DownloaderTest, DownloadsVerifiedFilesAndEndsWithTheCompletedEvent) {
  // Three full write buffers and a rest of 17 bytes, so both whole and partly filled buffers get
  // written.
  std::string big(3 * WRITE_BUFFER_BYTES + 17, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  // An existing file with other content must be replaced, not kept or appended to.
  test::write_file(dir.path() / "mods" / "old.jar", "stale");
  auto r = run({served("mods/old.jar", "new content"), served("libraries/a/b/c.jar", big), served("empty.txt", "")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(test::read_file(dir.path() / "mods" / "old.jar"), "new content");
  EXPECT_EQ(test::read_file(dir.path() / "libraries/a/b/c.jar"), big);
  EXPECT_TRUE(fs::exists(dir.path() / "empty.txt"));
  // The body is first written to a ".part" file beside the destination; after success none is
  // left.
  EXPECT_FALSE(fs::exists(dir.path() / "mods" / "old.jar.part"));

  auto events = sink.named(kEvent);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().payload["completed"], false);
  const auto& last = events.back().payload;
  // Comparing the text also fixes the order of the keys. The check stops before the value of
  // "currentFile", because the files run side by side and which one is named last is not fixed.
  EXPECT_EQ(json::dump_compact(last).rfind(R"({"totalFiles":3,"downloadedFiles":3,"currentFile":)", 0), 0u);
  EXPECT_EQ(last["progressPercentage"], 100.0);
  EXPECT_EQ(last["etaSeconds"], 0);
  EXPECT_EQ(last["completed"], true);
  for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_EQ(events[i].payload["completed"], false);
  // Nothing follows the final event.
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(sink.named(kEvent).size(), events.size());
}

// No answer is set for this path, so the server replies 404. That status is final: one request, no
// wait, and the progress never reports completion.
TEST_F(DownloaderTest, NotFoundFailsAfterOneAttemptWithoutAFinalEvent) {
  auto r = run({task("mods/a.jar", 3)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось скачать файл mods/a.jar: сервер ответил кодом 404");
  EXPECT_EQ(server.requests("/mods/a.jar"), 1u);
  auto e = logs.find("file_downloader: giving up");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->level, log::Level::Error);
  EXPECT_EQ(log::field(*e, "attempt"), "1");
  EXPECT_EQ(log::field(*e, "reason"), "сервер ответил кодом 404");
  for (const auto& ev : sink.named(kEvent)) EXPECT_EQ(ev.payload["completed"], false);
}

// Five attempts have four waits between them, each double the one before: 20, 40, 80 and 160 ms.
TEST_F(DownloaderTest, ServiceUnavailableFiveTimesWaitsTheDoublingSchedule) {
  tuning.retry_base_delay = 20ms;
  server.set("/a.bin", Answer{503});
  auto r = run({task("a.bin", 1)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось скачать файл a.bin: сервер ответил кодом 503");
  auto t = server.times("/a.bin");
  ASSERT_EQ(t.size(), 5u);
  // The wait before request i is base * 2^(i-1), so for i = 3 it is 20 * 4 = 80 ms. Only the lower
  // bound is checked, as a busy machine can add time.
  for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], tuning.retry_base_delay * (1 << (i - 1))) << i;
  EXPECT_EQ(retry_delays(), (std::vector<std::string>{"20ms", "40ms", "80ms", "160ms"}));
  auto retry = logs.find("file_downloader: retry");
  EXPECT_EQ(log::field(*retry, "attempt"), "1");
  EXPECT_EQ(log::field(*retry, "reason"), "сервер ответил кодом 503");
  EXPECT_EQ(log::field(*logs.find("file_downloader: giving up"), "attempt"), "5");
}

// The other tests shorten these values, so the defaults are checked here without a download. With
// them the waits between attempts are 250, 500, 1000 and 2000 ms, 3.75 s in all, and the waits for
// a locked destination add up to 1 s.
TEST_F(DownloaderTest, ProductWaitScheduleIsTheDefault) {
  DownloaderTuning product;
  EXPECT_EQ(product.retry_base_delay, 250ms);
  EXPECT_EQ(product.rename_step, 100ms);
  EXPECT_EQ(product.connect_timeout, 30s);
  EXPECT_EQ(product.read_timeout, 120s);
}

// 408, 429 and the 5xx range, tested at both ends, may pass with time and get all five attempts.
// The other statuses, 304 among them, end the call at the first answer. Each case has its own
// path, so the request counts do not mix.
TEST_F(DownloaderTest, StatusRetryClasses) {
  struct Case {
    int status;
    size_t requests;
  } cases[] = {{408, 5}, {429, 5}, {500, 5}, {599, 5}, {400, 1}, {403, 1}, {410, 1}, {304, 1}};
  for (const auto& c : cases) {
    std::string path = "s" + std::to_string(c.status);
    server.set("/" + path, Answer{c.status});
    auto r = run({task(path, 1)});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Не удалось скачать файл " + path + ": сервер ответил кодом " + std::to_string(c.status));
    EXPECT_EQ(server.requests("/" + path), c.requests) << c.status;
  }
}

TEST_F(DownloaderTest, RetriesAfterAFailureAndSucceeds) {
  // Answers given as a list are used one after another: the first request gets 500, the second the
  // body.
  server.set("/f", std::vector<Answer>{Answer{500}, Answer{200, "hello"}});
  ASSERT_TRUE(run({task("f", 5, test::md5_hex("hello"))}).ok());
  EXPECT_EQ(server.requests("/f"), 2u);
  EXPECT_EQ(test::read_file(dir.path() / "f"), "hello");
}

// The list says 5 bytes, the response announces 11. The list is then taken to be out of date as a
// whole, so its MD5, which belongs to another text, is not checked either; only a warning remains.
TEST_F(DownloaderTest, SizeMismatchTrustsTheResponseAndSkipsTheListMd5) {
  server.set("/f", Answer{200, "eleven byte"});
  auto r = run({task("f", 5, test::md5_hex("other"))});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(test::read_file(dir.path() / "f"), "eleven byte");
  auto w = logs.find("file_downloader: manifest differs from served file, trusting the response");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->level, log::Level::Warn);
  EXPECT_EQ(log::field(*w, "file"), "f");
  EXPECT_EQ(log::field(*w, "manifest_size"), "5");
  EXPECT_EQ(log::field(*w, "content_length"), "11");
}

// The listed size agrees with the response, so the listed MD5 counts as well. A mismatch is tried
// again up to five attempts, and since the check comes before the rename, the destination never
// appears.
TEST_F(DownloaderTest, MatchingSizeChecksTheListMd5) {
  server.set("/f", Answer{200, "hello"});
  auto r = run({task("f", 5, test::md5_hex("HELLO"))});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось скачать файл f: контрольная сумма не совпала");
  EXPECT_EQ(server.requests("/f"), 5u);
  EXPECT_FALSE(fs::exists(dir.path() / "f"));
}

TEST_F(DownloaderTest, QuotedEtagIsCheckedInPlaceOfTheListMd5) {
  std::string body = "served body";
  // Upper-case digits in the tag have to match too, so the comparison must ignore case.
  std::string upper = test::md5_hex(body);
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // No length sent: the list's wrong size is ignored because the server names a digest.
  server.set("/good", Answer{200, body, false, "\"" + upper + "\""});
  ASSERT_TRUE(run({task("good", 3, test::md5_hex("list"))}).ok());
  EXPECT_EQ(test::read_file(dir.path() / "good"), body);
  EXPECT_TRUE(logs.find("file_downloader: manifest differs from served file, trusting the response"));

  // The list describes this body correctly, but the server's own digest takes precedence and does
  // not match, so the file fails.
  server.set("/bad", Answer{200, body, true, "\"" + test::md5_hex("else") + "\""});
  auto r = run({task("bad", body.size(), test::md5_hex(body))});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось скачать файл bad: контрольная сумма не совпала");

  // A weak tag is no digest: the list's MD5 decides.
  server.set("/weak", Answer{200, body, true, "W/\"" + test::md5_hex("else") + "\""});
  EXPECT_TRUE(run({task("weak", body.size(), test::md5_hex(body))}).ok());
}

TEST_F(DownloaderTest, LongerOrShorterBodyFailsAsIncompleteAndIsRetried) {
  std::string big(1 << 20, 'b');
  // No length is sent, so the listed size of 10 is the only limit for the body.
  server.set("/long", Answer{200, big, false});
  auto r = run({task("long", 10)});
  ASSERT_FALSE(r.ok());
  std::string prefix = "Не удалось скачать файл long: файл пришёл не полностью: ";
  ASSERT_EQ(r.error().rfind(prefix, 0), 0u) << r.error();
  std::string suffix = " байт вместо 10";
  EXPECT_EQ(r.error().substr(r.error().size() - suffix.size()), suffix);
  // `stoull` reads the digits and stops at the space. The exact number depends on how much arrived
  // in one piece, so only its range is checked: more than 10, less than the full 1 MiB.
  uint64_t got = std::stoull(r.error().substr(prefix.size()));
  EXPECT_GT(got, 10u);
  EXPECT_LT(got, big.size());  // reading stopped early
  // A wrong amount of data may come from a passing fault, so it gets all five attempts, as the
  // short body below does.
  EXPECT_EQ(server.requests("/long"), 5u);

  server.set("/short", Answer{200, "12345", false});
  r = run({task("short", 10)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось скачать файл short: файл пришёл не полностью: 5 байт вместо 10");
  EXPECT_EQ(server.requests("/short"), 5u);
}

// With neither a listed size nor an announced length there is nothing to compare with, so the end
// of the body counts as the end of the file.
TEST_F(DownloaderTest, UnknownSizeWithoutLengthIsAccepted) {
  server.set("/u", Answer{200, std::string(200000, 'u'), false});
  ASSERT_TRUE(run({task("u")}).ok());
  EXPECT_EQ(fs::file_size(dir.path() / "u"), 200000u);
}

TEST_F(DownloaderTest, ConnectionCutMidBodyIsANetworkErrorAndRetried) {
  std::string body(100000, 'c');
  Answer cut{200, body};
  // The response announces 100000 bytes but the connection closes after 1000. That is reported as
  // a broken connection, not as an incomplete file.
  cut.cut_after = 1000;
  server.set("/c", std::vector<Answer>{cut, Answer{200, body}});
  ASSERT_TRUE(run({task("c", body.size())}).ok());
  EXPECT_EQ(server.requests("/c"), 2u);
  auto w = logs.find("file_downloader: network error");
  ASSERT_TRUE(w);
  EXPECT_EQ(log::field(*w, "file"), "c");
  EXPECT_EQ(log::field(*logs.find("file_downloader: retry"), "reason"), "соединение прервалось");
}

// The first answer stalls for 800 ms, far beyond the read timeout of 150 ms. Finishing within 700
// ms shows that the attempt was given up at the timeout and not waited out.
TEST_F(DownloaderTest, StalledServerTimesOutAndIsRetried) {
  tuning.read_timeout = 150ms;
  Answer stall{200, "late"};
  stall.stall = 800ms;
  server.set("/s", std::vector<Answer>{stall, Answer{200, "late"}});
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run({task("s", 4)}).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
  EXPECT_EQ(log::field(*logs.find("file_downloader: retry"), "reason"), "сервер долго не отвечает");
}

TEST_F(DownloaderTest, TransportFailureMessages) {
  // Nothing listens on this port. A refused connection may be over soon, so it is tried again,
  // which gives four waits.
  auto refused = DownloadTask{1, "r", "http://127.0.0.1:" + std::to_string(test::refused_port()) + "/r",
                              dir.path() / "r", std::nullopt};
  auto r = run({refused});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось скачать файл r: нет соединения с сервером");
  EXPECT_EQ(retry_delays().size(), 4u);

  // A TLS handshake against a plain-text port: no connection was ever established either.
  logs.clear();
  // Swaps the first four characters, "http", for "https" and keeps the host and port.
  auto tls = DownloadTask{1, "t", "https" + server.url("/t").substr(4), dir.path() / "t", std::nullopt};
  r = run({tls});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось скачать файл t: нет соединения с сервером");
  EXPECT_EQ(retry_delays().size(), 4u);
  EXPECT_TRUE(logs.find("file_downloader: network error"));

  // Two unsupported schemes, a text without a scheme and an unclosed IPv6 bracket. An address does
  // not get better with time, so these fail without any wait.
  for (std::string url : {"ftp://127.0.0.1/x", "file:///etc/hostname", "not a url", "http://[::1"}) {
    logs.clear();
    auto bad = run({DownloadTask{1, "x", url, dir.path() / "x", std::nullopt}});
    ASSERT_FALSE(bad.ok()) << url;
    EXPECT_EQ(bad.error(), "Не удалось скачать файл x: неверный адрес файла") << url;
    EXPECT_TRUE(retry_delays().empty()) << url;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST_F(DownloaderTest, DiskErrorsThatAnotherTryCannotMendAreNotRetried) {
  server.set("/d/f", Answer{200, "data"});
  // "d" is a regular file, so the parent folder of "d/f" cannot be created.
  test::write_file(dir.path() / "d", "a regular file where a folder must go");
  auto r = run({task("d/f", 4)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Не удалось скачать файл d/f: ошибка записи на диск: ", 0), 0u) << r.error();
  EXPECT_EQ(server.requests("/d/f"), 1u);

  server.set("/p", Answer{200, "data"});
  fs::create_directories(dir.path() / "p.part");  // a folder where the partial file must go
  r = run({task("p", 4)});
  ASSERT_FALSE(r.ok());
  // The tail is the system's own text for the error, passed on as it is.
  EXPECT_EQ(r.error(), "Не удалось скачать файл p: ошибка записи на диск: Is a directory");
  EXPECT_EQ(server.requests("/p"), 1u);
}

// Write failures a test cannot cause for real: a full disk, a read-only volume, an I/O error.
struct FailingWrites : DownloadFileLayer {
  // Has to be set before use: 0 would report success although nothing is written.
  int error = 0;
  std::error_code write(int, const char*, size_t) override { return {error, std::generic_category()}; }
};

// A full disk, a read-only volume and an exhausted quota will not change between attempts, so one
// request is enough. An I/O error may be momentary and gets all five.
TEST_F(DownloaderTest, WriteFailureClasses) {
  struct Case {
    int error;
    size_t requests;
  } cases[] = {{ENOSPC, 1}, {EROFS, 1}, {EDQUOT, 1}, {EIO, 5}};
  FailingWrites files;
  for (const auto& c : cases) {
    files.error = c.error;
    std::string path = "w" + std::to_string(c.error);
    server.set("/" + path, Answer{200, "data"});
    auto r = run({task(path, 4)}, &files);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Не удалось скачать файл " + path + ": ошибка записи на диск: " +
                             std::error_code(c.error, std::generic_category()).message());
    EXPECT_EQ(server.requests("/" + path), c.requests) << c.error;
  }
}

// A destination another program holds open: rename fails the first `failures` times.
struct LockedDestination : DownloadFileLayer {
  int error = EBUSY;
  int failures = 0;
  // Counts each try, failed or not, over all attempts of a run, so `failures` applies to the run
  // as a whole and not to each attempt.
  std::atomic<int> calls{0};
  std::error_code rename(const fs::path& from, const fs::path& to) override {
    // Compares the count before the increment: with `failures` = 4 the tries 0 to 3 fail and the
    // fifth goes through to the real rename.
    if (calls++ < failures) return {error, std::generic_category()};
    return DownloadFileLayer::rename(from, to);
  }
};

// The fifth try succeeds, so the data already fetched is used and the server sees a single
// request. The wait grows by one step with each try.
TEST_F(DownloaderTest, LockedDestinationIsTriedAgainWithGrowingWaits) {
  LockedDestination files;
  files.failures = 4;
  tuning.rename_step = 10ms;
  server.set("/l", Answer{200, "data"});
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run({task("l", 4)}, &files).ok());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);  // 10 + 20 + 30 + 40
  EXPECT_EQ(server.requests("/l"), 1u);
  EXPECT_EQ(test::read_file(dir.path() / "l"), "data");
  std::vector<std::string> tries;
  for (const auto& e : logs.events())
    if (e.message == "file_downloader: destination locked, waiting") {
      EXPECT_EQ(e.level, log::Level::Debug);
      EXPECT_EQ(log::field(e, "path"), (dir.path() / "l").string());
      tries.push_back(*log::field(e, "attempt"));
    }
  // One record for each wait, and none for the fifth try, which succeeded.
  EXPECT_EQ(tries, (std::vector<std::string>{"1", "2", "3", "4"}));
}

// All five tries of the first attempt fail, which ends that attempt. A busy file counts as
// passing, so the file is fetched again and the sixth rename succeeds.
TEST_F(DownloaderTest, DestinationLockedThroughFiveTriesStartsANewAttempt) {
  LockedDestination files;
  files.failures = 5;
  server.set("/l", Answer{200, "data"});
  ASSERT_TRUE(run({task("l", 4)}, &files).ok());
  EXPECT_EQ(server.requests("/l"), 2u);
  EXPECT_EQ(log::field(*logs.find("file_downloader: retry"), "reason"),
            "ошибка записи на диск: " + std::error_code(EBUSY, std::generic_category()).message());
}

// A denied rename is also tried five times, but after that it is final: no second request follows,
// unlike with a busy destination.
TEST_F(DownloaderTest, DestinationDeniedThroughFiveTriesEndsTheCall) {
  LockedDestination files;
  files.error = EACCES;
  files.failures = 1000;
  server.set("/l", Answer{200, "data"});
  auto r = run({task("l", 4)}, &files);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось скачать файл l: ошибка записи на диск: Permission denied");
  EXPECT_EQ(server.requests("/l"), 1u);
  EXPECT_EQ(files.calls.load(), 5);
}

// The first task would stall for 1.5 s while the second fails at once. Returning within a second
// shows that the failure does not wait for the transfers still running, and the dropped file
// leaves nothing under its final name.
TEST_F(DownloaderTest, FirstFailureDropsTheOthersWhereTheyStand) {
  Answer slow{200, std::string(1000, 's')};
  slow.stall = 1500ms;
  server.set("/slow", slow);
  auto start = std::chrono::steady_clock::now();
  auto r = run({task("slow", 1000), task("missing", 1)});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось скачать файл missing: сервер ответил кодом 404");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(fs::exists(dir.path() / "slow"));
}

TEST_F(DownloaderTest, AtMostSixteenAtOnceGrantedInListOrder) {
  // Keeps each request open for a while, so that as many overlap as the downloader allows.
  server.set_delay(100ms);
  std::vector<DownloadTask> tasks;
  for (int i = 0; i < 40; ++i) tasks.push_back(served("f" + std::to_string(i), "body" + std::to_string(i)));
  ASSERT_TRUE(run(tasks).ok());
  EXPECT_EQ(server.max_in_flight(), 16);
  auto order = server.order();
  ASSERT_EQ(order.size(), 40u);
  // The first 16 requests start together and may arrive in any order, so they are compared as a
  // set. File 16 and those after it have to wait until a place is free.
  std::set<std::string> first(order.begin(), order.begin() + 16), expected;
  for (int i = 0; i < 16; ++i) expected.insert("/f" + std::to_string(i));
  EXPECT_EQ(first, expected);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(test::read_file(dir.path() / ("f" + std::to_string(i))), "body" + std::to_string(i));
}

// A disk slower than the network: the transfer waits for the writer and loses no byte.
struct SlowWrites : DownloadFileLayer {
  std::atomic<int> writes{0};
  // Passes the data on to the ordinary write after the delay, so the files on disk are real and
  // can be compared.
  std::error_code write(int fd, const char* data, size_t size) override {
    ++writes;
    std::this_thread::sleep_for(15ms);
    return DownloadFileLayer::write(fd, data, size);
  }
};

TEST_F(DownloaderTest, SlowDiskHoldsTheTransferBackWithoutLosingBytes) {
  // 6 MiB, many times what a single delayed write takes, so the network gets ahead of the disk.
  std::string body(6 << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7919) >> 5);
  SlowWrites files;
  auto r = run({served("big.bin", body), served("other.bin", body.substr(0, 300000))}, &files);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(test::read_file(dir.path() / "big.bin"), body);
  EXPECT_EQ(test::read_file(dir.path() / "other.bin"), body.substr(0, 300000));
  // No write carries more than one buffer, so the body needs at least its size divided by the
  // buffer size. The second file only adds to the count.
  EXPECT_GE(files.writes.load(), static_cast<int>(body.size() / WRITE_BUFFER_BYTES));
}

// The tasks have no size, so there is no byte total to measure against, even though "/b" announces
// its length.
TEST_F(DownloaderTest, ProgressFollowsFilesWhenSizesAreUnknown) {
  server.set_delay(30ms);
  server.set("/a", Answer{200, std::string(1000, 'a'), false});
  server.set("/b", Answer{200, std::string(3000, 'b')});
  auto r = run({task("a"), task("b")});
  ASSERT_TRUE(r.ok());
  for (const auto& e : sink.named(kEvent)) {
    double pct = e.payload["progressPercentage"].get<double>();
    uint64_t files = e.payload["downloadedFiles"].get<uint64_t>();
    if (!e.payload["completed"].get<bool>()) {
      // Two files make each one worth 50 percent: 0 while none is done, 50 after the first. The
      // final event is left out here and only held to the limit of 100.
      EXPECT_DOUBLE_EQ(pct, files * 50.0);
    }
    EXPECT_LE(pct, 100.0);
  }
}

// With neither size nor MD5, a regular file that exists is enough. Hex digits match in either
// case, but an MD5 of 31 digits never does. A symbolic link fails even though its target has the
// right size, and so do a folder and a missing path.
TEST(LocalFileMatchesTest, Table) {
  test::TempDir dir;
  auto file = dir.path() / "f.bin";
  test::write_file(file, "hello");
  std::string md5 = test::md5_hex("hello");
  std::string upper = md5;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  fs::create_directories(dir.path() / "folder");
  fs::create_symlink(file, dir.path() / "link");
  struct Case {
    fs::path path;
    std::optional<uint64_t> size;
    std::optional<std::string> md5;
    bool expected;
  } cases[] = {
      {file, 5, std::nullopt, true},        {file, std::nullopt, std::nullopt, true},
      {file, 4, std::nullopt, false},       {file, 5, md5, true},
      {file, 5, upper, true},               {file, std::nullopt, md5, true},
      {file, 5, test::md5_hex("x"), false}, {file, 5, md5.substr(1), false},
      {dir.path() / "folder", std::nullopt, std::nullopt, false},
      {dir.path() / "link", 5, std::nullopt, false},
      {dir.path() / "missing", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The view points into the MD5 of the case, which outlives the call.
    std::optional<std::string_view> m;
    if (c.md5) m = *c.md5;
    EXPECT_EQ(local_file_matches(c.path, c.size, m), c.expected) << c.path << " " << c.md5.value_or("-");
  }
  // Three whole chunks and 5 more bytes, so the digest has to be carried across chunks and include
  // the short rest.
  std::string big(3 * HASH_CHUNK_BYTES + 5, 'z');
  test::write_file(dir.path() / "big", big);
  EXPECT_TRUE(local_file_matches(dir.path() / "big", big.size(), test::md5_hex(big)));
}

}  // namespace
}  // namespace hv
