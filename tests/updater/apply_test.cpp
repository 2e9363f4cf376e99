// apply_update against a real service on 127.0.0.1: the offer, the signed download, the swap of
// a stand-in executable in a temporary folder and the restart into it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/app_handle.hpp"
#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"
#include "updater/apply.hpp"
#include "updater/signing.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

// Reduces the recorded events to (stage, percent) pairs that compare with plain vectors. Events of
// other names are dropped here, so the tests that demand complete silence look at events()
// instead.
std::vector<std::pair<std::string, double>> progress_of(const RecordingSink& sink) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& e : sink.named("update_progress")) out.emplace_back(e.payload["stage"].get<std::string>(), e.payload["progress"].get<double>());
  return out;
}

TEST(UpdateProgressTest, DownloadingEventsEveryTwoWholePercent) {
  {
    RecordingSink sink;
    updater::DownloadProgressEvents p(&sink, 1000);
    p.start();
    // Each add is 10 of 1000 bytes, or 1 %, so just every second call reaches a new step. start()
    // gives 0, then come 2, 4 and so on up to 100, which makes 51 events.
    for (int i = 0; i < 100; ++i) p.add(10);
    auto ev = progress_of(sink);
    ASSERT_EQ(ev.size(), 51u);
    for (size_t i = 0; i < ev.size(); ++i) {
      EXPECT_EQ(ev[i].first, "downloading");
      EXPECT_DOUBLE_EQ(ev[i].second, 2.0 * static_cast<double>(i));
    }
  }
  {
    RecordingSink sink;
    updater::DownloadProgressEvents p(&sink, 1000);
    p.start();
    // A chunk that jumps over many steps yields one event with the value reached, not one for each
    // step skipped: 0 from start(), then 50, then 100.
    p.add(500);
    p.add(500);
    auto ev = progress_of(sink);
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_DOUBLE_EQ(ev[1].second, 50.0);
    EXPECT_DOUBLE_EQ(ev[2].second, 100.0);
  }
  {
    RecordingSink sink;
    updater::DownloadProgressEvents p(&sink, 3);  // uncut percent: 66.66...
    p.start();
    p.add(2);
    auto ev = progress_of(sink);
    // The step is counted in whole percent, but the event carries the unrounded quotient, so the
    // interface gets 66.66... and not 66.
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_DOUBLE_EQ(ev[1].second, 2.0 / 3.0 * 100.0);
  }
  {
    RecordingSink sink;
    updater::DownloadProgressEvents p(&sink, 0);  // no announced size
    p.start();
    // With a total of 0 there is no percentage to work out, so add() stays silent and the one
    // event is the 0 % sent by start().
    p.add(400);
    EXPECT_EQ(progress_of(sink).size(), 1u);
  }
  // A null sink has to be accepted by both calls. Nothing is asserted afterwards: getting to the
  // end of the test without a crash is the result.
  updater::DownloadProgressEvents without_handle(nullptr, 10);
  without_handle.start();
  without_handle.add(10);
}

TEST(UpdateProgressTest, PayloadKeysInOrder) {
  RecordingSink sink;
  emit_update_progress(&sink, "applying", 100.0);
  ASSERT_EQ(sink.events().size(), 1u);
  // Compared as text because the order of the keys matters here, and because the value must be
  // written as 100.0 and not as 100.
  EXPECT_EQ(json::dump_compact(sink.events()[0].payload), R"({"stage":"applying","progress":100.0})");
  emit_update_progress(nullptr, "applying", 100.0);
}

TEST(VerifyUpdateFileTest, DigestComparison) {
  const std::string bytes = "new build";
  auto digest = test::sha256_of(bytes);
  const std::string hex = hex_lower(digest);
  std::string upper = hex;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  UpdateInfo offer;
  // The signature fits the bytes in both loops below, so the outcome depends on the text in
  // offer.sha256 alone.
  offer.signature = test::sign_update(bytes);
  // Letter case and surrounding white space in the announced digest are ignored, while the log
  // line still shows the text exactly as it came.
  for (const std::string& good : {hex, upper + "\n", " " + hex + "\t"}) {
    offer.sha256 = good;
    RecordingSink sink;
    log::Capture cap;
    EXPECT_TRUE(verify_update_file(digest, offer, &sink).ok()) << good;
    EXPECT_EQ(progress_of(sink), (std::vector<std::pair<std::string, double>>{{"verifying", 100.0}}));
    auto e = cap.find("apply_update: SHA-256 check");
    ASSERT_TRUE(e);
    EXPECT_EQ(log::field(*e, "computed"), hex);
    EXPECT_EQ(log::field(*e, "expected"), good);  // as received
    EXPECT_EQ(cap.count("apply_update: verifying ed25519 signature"), 1u);
  }
  // In turn: a prefix, one digit too many (65), one too few (63), a stray trailing character, the
  // right length with a wrong value, and nothing at all. An empty digest is refused like a wrong
  // one; it does not mean that there is nothing to compare.
  for (const std::string& bad : {"0x" + hex, hex + "0", hex.substr(1), hex + ".", std::string(64, '0'), std::string()}) {
    offer.sha256 = bad;
    RecordingSink sink;
    log::Capture cap;
    auto r = verify_update_file(digest, offer, &sink);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().display(), "Обновление скачалось с ошибкой, попробуйте ещё раз");
    // The digest comes first. When it fails, neither the "verifying" event nor the signature log
    // line may appear, which is how the tests tell the two refusals apart.
    EXPECT_TRUE(sink.events().empty());
    EXPECT_EQ(cap.count("apply_update: verifying ed25519 signature"), 0u);
  }
}

// A handle whose main thread is gone: the lock hand-over is refused.
class ClosedApp : public HeadlessApp {
 public:
  // The function passed in is dropped without being run, so `released` stays 0 for this handle,
  // and the exception goes back to the updater's restart step.
  void run_on_main_thread(std::function<void()>) override { throw std::runtime_error("the event loop has ended"); }
};

// The handlers set up here read the fixture's members when a request arrives, so a test sets its
// flags and alters `offer` before it calls run(). Each test also points LAUNCHER_API_BASE at the
// server itself, or at a dead port when the check should fail.
class ApplyUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path names the platform and the running version, 2.2.0, while the offer is 2.3.0. A
    // request for any other platform or version would find no handler and get a 404.
    http.server().Get("/api/launcher/updates/linux/x64/2.2.0", [this](const httplib::Request&, httplib::Response& res) {
      if (no_offer) {
        res.status = 204;
        return;
      }
      res.set_content(json::dump_compact(json::to_json(offer)), "application/json");
    });
    http.server().Get("/files/update.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.status = file_status;
      if (file_status != 200) return;
      // The content providers below are called after this handler has returned, so they share
      // ownership of a copy of the body. A reference to a local would dangle.
      auto body = std::make_shared<std::string>(file_body);
      if (chunked) {
        res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
          // Pieces of at most 100 bytes. For a body of 250 bytes the calls come at offsets 0, 100
          // and 200; the last writes 50 bytes, and since 200 + 100 >= 250 it also ends the stream.
          if (offset < body->size()) sink.write(body->data() + offset, std::min<size_t>(100, body->size() - offset));
          if (offset + 100 >= body->size()) sink.done();
          return true;
        });
      } else if (held_midway) {
        // Half the body, then nothing until the test lets the rest go.
        res.set_content_provider(body->size(), "application/octet-stream", [this, body](size_t offset, size_t, httplib::DataSink& sink) {
          // The server calls the provider again with the offset moved on by what was written. The
          // first call sends the first half, and the second one, at offset == half, is the one
          // that waits.
          const size_t half = body->size() / 2;
          if (offset < half) return sink.write(body->data(), half);
          std::unique_lock lock(hold_mu);
          // The limit of 20 seconds keeps a failing test from hanging the server thread for good.
          // When it runs out, the rest is sent as if it had been released.
          hold_cv.wait_for(lock, std::chrono::seconds(20), [this] { return !held_midway; });
          return sink.write(body->data() + offset, body->size() - offset);
        });
      } else if (truncated) {
        res.set_content_provider(body->size(), "application/octet-stream", [body](size_t offset, size_t, httplib::DataSink& sink) {
          // Returning false makes the server drop the connection although the header announced the
          // full size. The body must be longer than the 10 bytes sent first, or the download would
          // be complete.
          if (offset > 0) return false;  // the connection breaks off after the first bytes
          sink.write(body->data(), 10);
          return true;
        });
      } else {
        res.set_content(*body, "application/octet-stream");
      }
    });
    // One request per connection: the shared client's kept-alive connections would hold up stop().
    http.server().set_keep_alive_max_count(1);
    // All handlers are in place before the server starts, and set_update() comes after it because
    // the offer contains the server's address.
    http.start();
    test::write_file(exe, "running build");
    set_update("#!/bin/sh\necho \"$#\" > \"" + (dir.path() / "started").string() + "\"\n");
    // Records the exit code instead of ending the process. An empty exit_code therefore means that
    // no restart was attempted.
    app.on_exit = [this](int code) { exit_code = code; };
  }

  // Digest and signature are made from the new body, so the offer is consistent after each call. A
  // test that wants a mismatch has to change `offer` afterwards, or its change is overwritten.
  // Serial 9 is what a successful run stores.
  void set_update(std::string bytes) {
    file_body = std::move(bytes);
    offer = UpdateInfo{"2.3.0", "notes", "2026-12-01", http.url("/files/update.exe"), test::sign_update(file_body),
                       hex_lower(test::sha256_of(file_body)), 9, false};
  }
  // Takes the handle as a parameter so that two runs can compete for the same executable. The 1 ms
  // retry delay keeps the tests with a blocked swap short.
  LauncherError run(HeadlessApp& a) {
    updater::ApplyOptions o;
    o.exe = exe;
    o.swap_retry_delay = std::chrono::milliseconds(1);
    auto applied = updater::apply_update(a, o);
    // A finished update comes back only because the test's handle does not end the process.
    return applied ? LauncherError::other("restart came back") : applied.error();
  }
  std::vector<std::string> stages() {
    std::vector<std::string> out;
    // The percentage is cut to a whole number, so 66.66... would read "downloading:66".
    for (auto& [s, p] : progress_of(app.events)) out.push_back(s + ":" + std::to_string(static_cast<int>(p)));
    return out;
  }
  // What must hold after a failure before the swap: the running build is untouched, the partial or
  // refused download is gone, no old build was set aside and no exit was requested. Tests that
  // expect the download to remain cannot use it.
  void expect_failed_without_swap(const LauncherError& err, const std::string& text) {
    EXPECT_EQ(err.display(), text);
    EXPECT_EQ(test::read_file(exe), "running build");
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(fs::exists(dir.path() / "Halvane Launcher.old.exe"));
    EXPECT_FALSE(exit_code);
    auto e = cap.find("apply_update: failed");
    // An ASSERT in a helper leaves just the helper; the calling test goes on with its own checks.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->level, log::Level::Error);
    EXPECT_EQ(e->target, "halvane_lib::updater::check");
  }

  test::TempAppData appdata;
  // Declared before exe and dest because their initialisers call dir.path(), and members are
  // initialised in the order of declaration.
  test::TempDir dir;
  fs::path exe = dir.path() / "Halvane Launcher.exe";
  fs::path dest = dir.path() / "Halvane Launcher.new.exe";
  test::LocalHttpServer http;
  // Removes a value inherited from the environment, so a test that sets no address of its own
  // cannot pick up the one of the machine it runs on.
  test::EnvGuard api{"LAUNCHER_API_BASE", std::nullopt};
  UpdateInfo offer;
  std::string file_body;
  bool no_offer = false, chunked = false, truncated = false;
  std::mutex hold_mu;
  std::condition_variable hold_cv;
  bool held_midway = false;  // guarded by hold_mu once the server runs
  int file_status = 200;
  HeadlessApp app;
  std::optional<int> exit_code;
  log::Capture cap;
};

TEST_F(ApplyUpdateTest, DownloadsVerifiesSwapsAndRestarts) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  // The added text follows the script's last newline and starts with '#', so the shell reads it as
  // a comment and the script still works.
  set_update(file_body + std::string(5000, '#'));  // long enough for several progress steps
  // The leftover has to be replaced completely, which the comparison of exe with file_body below
  // proves.
  test::write_file(dest, "left over from an earlier run");
  run(app);
  ASSERT_EQ(exit_code, 0) << (cap.find("apply_update: failed") ? *log::field(*cap.find("apply_update: failed"), "error") : "");

  EXPECT_EQ(test::read_file(exe), file_body);
  EXPECT_EQ(test::read_file(dir.path() / "Halvane Launcher.old.exe"), "running build");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(test::read_file(appdata.app_dir() / "last_applied.txt"), "9");
  EXPECT_EQ(app.released, 1);

  auto st = stages();
  // How many steps lie in between depends on the sizes in which the body arrives, so just the
  // first stage and the last three are fixed.
  ASSERT_GE(st.size(), 4u);
  EXPECT_EQ(st.front(), "downloading:0");
  EXPECT_EQ(st[st.size() - 3], "downloading:100");
  EXPECT_EQ(st[st.size() - 2], "verifying:100");
  EXPECT_EQ(st.back(), "applying:100");

  auto dl = cap.find("apply_update: downloading");
  ASSERT_TRUE(dl);
  EXPECT_EQ(log::field(*dl, "url"), offer.url);
  EXPECT_EQ(log::field(*dl, "dest"), dest.string());
  for (const char* m : {"apply_update: SHA-256 check", "apply_update: verifying ed25519 signature", "apply_update: swapping binary",
                        "swap: complete", "updater: applied serial saved", "apply_update: complete"})
    EXPECT_EQ(cap.count(m), 1u) << m;
  EXPECT_EQ(cap.count("apply_update: failed"), 0u);

  // The new build was started without arguments.
  const fs::path started = dir.path() / "started";
  // The start is asynchronous, so wait up to 5 seconds. The size is checked as well because the
  // shell creates the file for the redirection before echo has written to it.
  for (int i = 0; i < 500 && !(fs::exists(started) && fs::file_size(started) > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::read_file(started), "0\n");
}

TEST_F(ApplyUpdateTest, SecondRunWhileOneDownloadsIsRefusedAndLeavesItAlone) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  set_update(file_body + std::string(100000, '#'));
  // Set before the thread exists and before any request, so the mutex is not needed yet; from then
  // on it is.
  held_midway = true;
  const auto first_called = std::chrono::steady_clock::now();
  std::thread first([&] { run(app); });
  // Every way out of the test has to pass through this. Destroying a std::thread that is still
  // joinable ends the whole process, and the join would wait on the held response if that were not
  // released first.
  auto let_the_first_finish = [&] {
    {
      // Changed under the mutex so that the notification cannot fall between the server's look at
      // the flag and its going to sleep.
      std::lock_guard lock(hold_mu);
      held_midway = false;
    }
    hold_cv.notify_all();
    if (first.joinable()) first.join();
  };
  // The first run is writing its download: its first progress event has gone out.
  for (int i = 0; i < 2000 && app.events.named("update_progress").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (app.events.named("update_progress").empty()) {
    let_the_first_finish();
    FAIL() << "the first download never started";
  }
  // Puts the second call at least 100 ms after the first, however quickly the loop above saw the
  // event.
  std::this_thread::sleep_until(first_called + std::chrono::milliseconds(100));  // the second click

  // A handle of its own shows that the refusal does not depend on sharing one, and its empty event
  // list shows that the refused run reported no progress.
  HeadlessApp second;
  std::optional<int> second_exit;
  second.on_exit = [&](int code) { second_exit = code; };
  const LauncherError refused = run(second);  // no ASSERT before the first run is let go
  EXPECT_EQ(refused.display(), "Обновление уже устанавливается");
  auto w = cap.find("apply_update: already running");
  EXPECT_TRUE(w);
  if (w) {
    EXPECT_EQ(w->level, log::Level::Warn);
    EXPECT_EQ(w->target, "halvane_lib::updater::check");
  }
  EXPECT_TRUE(second.events.events().empty());
  EXPECT_FALSE(second_exit);
  // The refusal must come before any clean-up of leftovers, or the second run would delete the
  // file the first one is writing.
  EXPECT_TRUE(fs::exists(dest));  // the first run's download is still being written
  EXPECT_EQ(test::read_file(exe), "running build");

  let_the_first_finish();
  // exit_code is written by the first run's thread; reading it is fine here because that thread
  // has been joined.
  ASSERT_EQ(exit_code, 0);
  EXPECT_EQ(test::read_file(exe), file_body);  // the verified download, restarted
  EXPECT_EQ(test::read_file(dir.path() / "Halvane Launcher.old.exe"), "running build");
  EXPECT_EQ(cap.count("apply_update: complete"), 1u);
  EXPECT_EQ(cap.count("apply_update: failed"), 0u);
  const fs::path started = dir.path() / "started";
  for (int i = 0; i < 500 && !(fs::exists(started) && fs::file_size(started) > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::read_file(started), "0\n");

  // Once a run has ended, the next one is not refused.
  no_offer = true;
  // This answer comes from the service, so the run got past the check for a running update. The
  // count of 1 below is still the earlier refusal.
  EXPECT_EQ(run(app).display(), "Нет доступных обновлений");
  EXPECT_EQ(cap.count("apply_update: already running"), 1u);
}

TEST_F(ApplyUpdateTest, RestartStillExitsWhenHandOverAndStartFail) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  // Without a "#!" line or an executable header the file cannot be started, so the swap succeeds
  // and the relaunch fails. Exit code 0 is still required, since the new file is already in place
  // for the next start.
  set_update("not a program");
  ClosedApp closed;
  closed.on_exit = [this](int code) { exit_code = code; };
  run(closed);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(test::read_file(exe), "not a program");
  EXPECT_EQ(closed.released, 0);
  auto w = cap.find("updater: could not release the single-instance lock");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->target, "halvane_lib::updater");
  auto e = cap.find("updater: relaunch failed, exiting so the next start runs the new version");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->level, log::Level::Error);
}

TEST_F(ApplyUpdateTest, NothingOfferedTouchesNoFile) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  no_offer = true;
  // It must survive, which shows that the offer is fetched before the download path is touched.
  test::write_file(dest, "left over");
  auto err = run(app);
  EXPECT_EQ(err.display(), "Нет доступных обновлений");
  EXPECT_EQ(test::read_file(dest), "left over");
  for (const auto& e : cap.events()) EXPECT_NE(e.level, log::Level::Error) << e.message;
  EXPECT_TRUE(app.events.events().empty());
}

TEST_F(ApplyUpdateTest, CheckErrorIsReturnedUnchanged) {
  // The port refuses connections, so the check itself fails. Its error is passed on without the
  // "apply_update: failed" line, which belongs to the steps after an offer.
  test::EnvGuard base("LAUNCHER_API_BASE", "http://127.0.0.1:" + std::to_string(test::refused_port()));
  auto err = run(app);
  EXPECT_EQ(err.kind(), LauncherError::Kind::Network);
  EXPECT_EQ(cap.count("apply_update: failed"), 0u);
}

TEST_F(ApplyUpdateTest, RejectedDownloadLeavesNoFile) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  file_status = 404;
  // The leftover must be gone although nothing was downloaded: expect_failed_without_swap requires
  // that dest does not exist.
  test::write_file(dest, "left over from an earlier run");
  auto err = run(app);
  expect_failed_without_swap(err, "Не удалось скачать обновление (код 404), попробуйте позже");
  auto w = cap.find("apply_update: download rejected");
  ASSERT_TRUE(w);
  EXPECT_EQ(log::field(*w, "status"), "404 Not Found");
  EXPECT_EQ(log::field(*w, "url"), offer.url);
  // The first "downloading" event waits for an accepted status, so a 404 shows no progress.
  EXPECT_TRUE(app.events.events().empty());
}

TEST_F(ApplyUpdateTest, DigestMismatchIsRefused) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  // Body and signature still belong together, so the digest alone causes the refusal and
  // "verifying" is missing from the stages.
  offer.sha256 = hex_lower(test::sha256_of("something else"));
  auto err = run(app);
  expect_failed_without_swap(err, "Обновление скачалось с ошибкой, попробуйте ещё раз");
  EXPECT_EQ(stages(), (std::vector<std::string>{"downloading:0", "downloading:100"}));
}

TEST_F(ApplyUpdateTest, ForgedSignatureIsRefusedAfterVerifying) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  chunked = true;  // no announced size: only the first "downloading" event
  // The digest still fits the body, so the run gets as far as the "verifying" event and fails on
  // the signature.
  offer.signature = test::sign_update("another build");
  auto err = run(app);
  expect_failed_without_swap(err, "Подпись обновления не прошла проверку");
  EXPECT_EQ(stages(), (std::vector<std::string>{"downloading:0", "verifying:100"}));
  EXPECT_EQ(cap.count("updater: update signature rejected"), 1u);
}

TEST_F(ApplyUpdateTest, BrokenOffBodyIsNetwork) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  set_update(std::string(1000, 'x'));
  truncated = true;
  auto err = run(app);
  // The text is compared with itself because its wording is left open here; the call is made for
  // the helper's other checks.
  expect_failed_without_swap(err, err.display());
  EXPECT_EQ(err.kind(), LauncherError::Kind::Network);
  // The server did answer and the break came later, in the body. The request warning is kept for a
  // request that gets no answer, as in the next test.
  EXPECT_EQ(cap.count("api: request failed"), 0u);
}

TEST_F(ApplyUpdateTest, UnreachableFileIsNetworkWithRequestWarning) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  offer.url = "http://127.0.0.1:" + std::to_string(test::refused_port()) + "/update.exe";
  auto err = run(app);
  EXPECT_EQ(err.kind(), LauncherError::Kind::Network);
  expect_failed_without_swap(err, err.display());
  EXPECT_EQ(cap.count("api: request failed"), 1u);

  cap.clear();
  offer.url = "file:///etc/hostname";  // only web addresses are fetched
  EXPECT_EQ(run(app).kind(), LauncherError::Kind::Network);
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(ApplyUpdateTest, UnwritableDownloadFile) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  // The inner folder makes it a non-empty directory, which a plain remove cannot delete. It still
  // exists at the end, so expect_failed_without_swap does not fit here.
  fs::create_directories(dest / "inside");  // a folder where the download must go
  auto err = run(app);
  EXPECT_EQ(err.display(), "Не удалось сохранить обновление на диск");
  EXPECT_EQ(cap.count("apply_update: could not write the downloaded file"), 1u);
  EXPECT_EQ(cap.count("apply_update: failed"), 1u);
  EXPECT_EQ(test::read_file(exe), "running build");
}

TEST_F(ApplyUpdateTest, FailedSwapIsReturnedAndKeepsTheDownload) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  // A non-empty folder under the old build's name can be neither removed by a plain delete nor
  // replaced by a rename, so the running file cannot be moved aside.
  fs::create_directories(dir.path() / "Halvane Launcher.old.exe" / "inside");
  auto err = run(app);
  EXPECT_EQ(err.display(), "Не удалось заменить файл лаунчера, закройте лишние окна лаунчера и попробуйте ещё раз");
  EXPECT_EQ(cap.count("apply_update: failed"), 1u);
  EXPECT_EQ(test::read_file(exe), "running build");
  EXPECT_EQ(test::read_file(dest), file_body);
  // The serial is stored after a successful swap. Stored earlier, it would name a build that is
  // not installed.
  EXPECT_FALSE(fs::exists(appdata.app_dir() / "last_applied.txt"));
}

TEST_F(ApplyUpdateTest, UnsavedSerialOnlyWarns) {
  test::EnvGuard base("LAUNCHER_API_BASE", http.url());
  // A folder in place of the serial file makes the write fail. By then the binary has been
  // swapped, so the run warns, restarts and exits with 0.
  fs::create_directories(appdata.app_dir() / "last_applied.txt" / "inside");
  run(app);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(cap.count("apply_update: binary replaced but the serial was not saved"), 1u);
  EXPECT_EQ(test::read_file(exe), file_body);
}

}  // namespace
}  // namespace hv
