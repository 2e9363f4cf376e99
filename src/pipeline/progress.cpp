#include "pipeline/progress.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace hv {

DownloadProgress progress_snapshot(const ProgressState& s, std::chrono::steady_clock::time_point now) {
  using namespace std::chrono;
  auto elapsed_ns = now > s.start ? duration_cast<nanoseconds>(now - s.start).count() : 0;
  double elapsed = static_cast<double>(elapsed_ns / 1000000000) + static_cast<double>(elapsed_ns % 1000000000) / 1e9;
  double speed = elapsed > 0 ? static_cast<double>(s.transferred_bytes) / elapsed : 0.0;

  // Files of unknown size count at the average size of the counted ones.
  uint64_t total_bytes = s.known_total_bytes;
  if (s.unknown_size_files != 0 && s.unknown_size_files != s.total_files)
    total_bytes = s.known_total_bytes +
                  s.unknown_size_files * (s.known_total_bytes / (s.total_files - s.unknown_size_files));

  uint64_t eta = 0;
  if (speed > 0) {
    uint64_t left = total_bytes > s.downloaded_bytes ? total_bytes - s.downloaded_bytes : 0;
    double secs = std::ceil(static_cast<double>(left) / speed);
    if (std::isnan(secs) || secs <= 0) {
      eta = 0;
    } else if (secs >= 18446744073709551616.0) {
      eta = std::numeric_limits<uint64_t>::max();
    } else {
      eta = static_cast<uint64_t>(secs);
    }
  }

  double ratio = 1.0;
  if (total_bytes != 0 && s.byte_percent) {
    ratio = static_cast<double>(s.downloaded_bytes) / static_cast<double>(total_bytes);
  } else if (s.total_files != 0) {
    ratio = static_cast<double>(s.downloaded_files) / static_cast<double>(s.total_files);
  }

  DownloadProgress p;
  p.total_files = s.total_files;
  p.downloaded_files = s.downloaded_files;
  p.current_file = s.current_file;
  p.progress_percentage.value = static_cast<float>(std::min(ratio, 1.0) * 100.0);
  p.download_speed.value = speed;
  p.eta_seconds = eta;
  p.completed = false;
  return p;
}

// What the timer's callback holds: the tick and the flag that stops it, under one lock so that
// stop() can wait for a tick in progress.
struct TickCore {
  std::mutex mu;
  bool stopped = false;
  std::shared_ptr<SharedProgress> state;
  EventSink* sink = nullptr;
  std::string event;

  void tick() {
    std::lock_guard lk(mu);
    if (stopped) return;
    DownloadProgress p;
    {
      std::lock_guard sl(state->mu);
      p = progress_snapshot(state->state, std::chrono::steady_clock::now());
    }
    try {
      sink->emit(event, json::to_json(p));
    } catch (...) {
      // A failed emission is ignored; the ticker goes on.
    }
  }
};

struct ProgressReporter::Ticker {
  std::shared_ptr<TickCore> core;
  std::shared_ptr<Interval> interval;
};

std::unique_ptr<ProgressReporter> start_progress_reporter(Runtime& rt, EventSink& app, std::string event,
                                                          ProgressState initial,
                                                          std::chrono::steady_clock::duration tick) {
  std::unique_ptr<ProgressReporter> r(new ProgressReporter());
  r->state_ = std::make_shared<SharedProgress>(std::move(initial));
  auto core = std::make_shared<TickCore>();
  core->state = r->state_;
  core->sink = &app;
  core->event = std::move(event);
  r->ticker_ = std::make_shared<ProgressReporter::Ticker>();
  r->ticker_->core = core;
  r->ticker_->interval = Interval::start(rt, tick, Interval::Missed::Skip, [core] { core->tick(); });
  return r;
}

void ProgressReporter::stop() {
  if (!ticker_) return;
  ticker_->interval->stop();
  {
    std::lock_guard lk(ticker_->core->mu);  // waits for a tick that is emitting
    ticker_->core->stopped = true;
  }
  ticker_.reset();
}

ProgressReporter::~ProgressReporter() { stop(); }

}  // namespace hv

namespace hv::json {
namespace {
// The shortest decimal text of the float, read back as a double, so that 33.333332f is written
// as 33.333332 rather than with the float's binary tail.
double widen(float v) {
  std::string text = fmt::format("{}", v);
  double out = v;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return out;
}
}  // namespace

Json Codec<NullableF32>::write(const NullableF32& v) {
  if (!std::isfinite(v.value)) return Json(nullptr);
  return Json(widen(v.value));
}
Json Codec<NullableF64>::write(const NullableF64& v) {
  if (!std::isfinite(v.value)) return Json(nullptr);
  return Json(v.value);
}
}  // namespace hv::json
