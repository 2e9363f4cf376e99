/*
 * Checks the arithmetic of a progress snapshot, its JSON form, and the reporter that sends
 * snapshots periodically. The snapshot is computed from a state and a given time, so most tests
 * need no waiting. The reporter shares its state with the code that updates it, under a mutex, and
 * sends until stop is called.
 */
#include "pipeline/progress.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace hv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ProgressState state(uint64_t total, uint64_t done, uint64_t unknown, uint64_t known, uint64_t down,
                    uint64_t transferred, bool byte_percent) {
  ProgressState s;
  // A fixed start makes elapsed times exact and leaves room for a time before it.
  s.start = Clock::time_point{} + 1000s;
  s.total_files = total;
  s.downloaded_files = done;
  s.unknown_size_files = unknown;
  s.known_total_bytes = known;
  s.downloaded_bytes = down;
  s.transferred_bytes = transferred;
  s.byte_percent = byte_percent;
  return s;
}

TEST(ProgressSnapshotTest, Arithmetic) {
  // Speed is transferred bytes over elapsed time, and eta is the remaining bytes over that speed,
  // rounded up: 900 left at 600 per second gives 2. Unknown sizes take the average of the known
  // ones: 200 bytes over two files make a total of 300, so 200 remain at 100 per second. The
  // percentage uses bytes or file counts according to byte_percent.
  struct Case {
    const char* what;
    ProgressState s;
    Clock::duration elapsed;
    float percent;
    double speed;
    uint64_t eta;
  } cases[] = {
      {"bytes known", state(4, 1, 0, 1000, 250, 250, true), 1s, 25.0f, 250.0, 3},
      {"no time elapsed: no speed, no eta", state(4, 1, 0, 1000, 250, 250, true), 0s, 25.0f, 0.0, 0},
      {"eta rounds up", state(1, 0, 0, 1000, 100, 300, true), 2s, 10.0f, 150.0, 6},
      {"some sizes unknown: files decide", state(4, 2, 2, 1000, 900, 900, false), 1s, 50.0f, 900.0, 2},
      {"every size unknown: T stays 0", state(3, 1, 3, 0, 500, 500, false), 1s, 100.0f / 3, 500.0, 0},
      {"total 0: ratio 1", state(0, 0, 0, 0, 0, 0, true), 1s, 100.0f, 0.0, 0},
      {"more bytes than the estimate: capped", state(2, 1, 0, 100, 150, 150, true), 1s, 100.0f, 150.0, 0},
      {"after a failed attempt the speed keeps the lost bytes", state(1, 0, 0, 1000, 100, 600, true), 1s, 10.0f,
       600.0, 2},
      {"average size for unknown files", state(3, 0, 1, 200, 100, 100, false), 1s, 0.0f, 100.0, 2},
  };
  for (const auto& c : cases) {
    auto p = progress_snapshot(c.s, c.s.start + c.elapsed);
    EXPECT_FLOAT_EQ(p.progress_percentage.value, c.percent) << c.what;
    EXPECT_DOUBLE_EQ(p.download_speed.value, c.speed) << c.what;
    EXPECT_EQ(p.eta_seconds, c.eta) << c.what;
    EXPECT_FALSE(p.completed);
  }
}

TEST(ProgressSnapshotTest, NowBeforeStartAndSaturation) {
  auto s = state(1, 0, 0, UINT64_MAX, 0, 1, true);
  auto before = progress_snapshot(s, s.start - 5s);
  EXPECT_EQ(before.download_speed.value, 0.0);
  EXPECT_EQ(before.eta_seconds, 0u);
  // One byte in ten thousand seconds: the seconds left exceed every integer.
  auto slow = progress_snapshot(s, s.start + 10000s);
  EXPECT_EQ(slow.eta_seconds, UINT64_MAX);
}

TEST(ProgressSnapshotTest, PercentageFallsAfterAFailedAttempt) {
  auto s = state(1, 0, 0, 1000, 800, 800, true);
  float high = progress_snapshot(s, s.start + 1s).progress_percentage.value;
  // transferred_bytes stays at 800: lost bytes still count for speed but no longer for the
  // percentage.
  s.downloaded_bytes = 0;  // the attempt's bytes are taken back
  float low = progress_snapshot(s, s.start + 1s).progress_percentage.value;
  EXPECT_FLOAT_EQ(high, 80.0f);
  EXPECT_FLOAT_EQ(low, 0.0f);
}

TEST(DownloadProgressTest, KeysInOrderAndNonFiniteAsNull) {
  DownloadProgress p;
  p.total_files = 3;
  p.downloaded_files = 1;
  p.current_file = "mods/a.jar";
  // The percentage is written with float precision; widened to double, the same value would print
  // more digits.
  p.progress_percentage.value = 100.0f / 3;
  // JSON has no number for NaN or infinity, so both become null.
  p.download_speed.value = std::nan("");
  p.eta_seconds = 7;
  EXPECT_EQ(json::dump_compact(json::to_json(p)),
            R"({"totalFiles":3,"downloadedFiles":1,"currentFile":"mods/a.jar","progressPercentage":33.333332,)"
            R"("downloadSpeed":null,"etaSeconds":7,"completed":false})");
  p.progress_percentage.value = INFINITY;
  p.download_speed.value = 12.5;
  auto j = json::to_json(p);
  EXPECT_TRUE(j["progressPercentage"].is_null());
  EXPECT_EQ(j["downloadSpeed"], 12.5);
}

TEST(ProgressReporterTest, FirstEventAtOnceThenTicksAndNothingAfterStop) {
  Runtime rt;
  RecordingSink sink;
  ProgressState s;
  s.start = Clock::now();
  s.total_files = 2;
  s.byte_percent = true;
  s.known_total_bytes = 10;
  auto rep = start_progress_reporter(rt, sink, "download_progress", s, 30ms);
  // Polls for up to 200 short sleeps, because the first event may arrive after the start call
  // returns.
  for (int i = 0; i < 200 && sink.events().empty(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(sink.events().empty());
  auto first = sink.events().front();
  EXPECT_EQ(first.event, "download_progress");
  EXPECT_EQ(first.payload["downloadedFiles"], 0);
  EXPECT_EQ(first.payload["currentFile"], "");
  EXPECT_EQ(first.payload["etaSeconds"], 0);
  EXPECT_EQ(first.payload["completed"], false);
  {
    // The reporter may read the state at the same time, so both fields change under its lock and
    // no event shows only one of them.
    std::lock_guard lk(rep->state()->mu);
    rep->state()->state.downloaded_files = 1;
    rep->state()->state.current_file = "b";
  }
  std::this_thread::sleep_for(100ms);
  rep->stop();
  auto events = sink.events();
  // 100 ms hold about three ticks of 30 ms besides the first event; the wide bounds allow for a
  // loaded machine.
  EXPECT_GE(events.size(), 2u);
  EXPECT_LE(events.size(), 6u);
  EXPECT_EQ(events.back().payload["currentFile"], "b");
  // Longer than two periods, so a reporter still running after stop would add an event.
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(sink.events().size(), events.size());
}

}  // namespace
}  // namespace hv
