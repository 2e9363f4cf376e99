/*
 * Connects the registry to a console output and to a daily file fed through a background writer.
 * init_logging builds the outputs, installs them and then logs how it went; a folder or file that
 * cannot be set up costs only the file output. The writer is also kept in a global slot, through
 * which flush_logs can drain it on request or at process exit. shutdown_logging takes the
 * destination down again.
 */
#include "core/logging/setup.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/app_data.hpp"
#include "core/logging/background_writer.hpp"
#include "core/logging/filter.hpp"
#include "core/logging/line_format.hpp"
#include "core/logging/registry.hpp"
#include "core/error_text.hpp"

namespace hv::log {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTarget = "halvane_lib";

class ConsoleOutput : public Output {
 public:
  ConsoleOutput(std::FILE* stream, bool colour) : stream_(stream), colour_(colour) {}
  void write(const Event& e) override {
    // Formatted before locking; the line break is added to the same buffer, so one locked fwrite
    // puts out the whole line and threads do not mix theirs.
    auto line = format_line(e, false, colour_);
    line += '\n';
    std::lock_guard lk(mu_);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
  }

 private:
  std::FILE* stream_;
  bool colour_;
  std::mutex mu_;
};

class FileOutput : public Output {
 public:
  explicit FileOutput(std::shared_ptr<BackgroundWriter> w) : writer_(std::move(w)) {}
  void write(const Event& e) override { writer_->push(e.time, format_line(e, true, false)); }

 private:
  std::shared_ptr<BackgroundWriter> writer_;
};

// The keep-alive slot of the file writer.
std::mutex g_writer_mu;
std::shared_ptr<BackgroundWriter> g_writer;

}  // namespace

bool colour_enabled() {
  // Only a non-empty value that is valid UTF-8 turns colours off.
  const char* v = std::getenv("NO_COLOR");
  return v == nullptr || *v == '\0' || !is_valid_utf8(v);
}

bool init_logging(const LoggingOptions& options) {
  auto filter = Filter::from_env();
  std::vector<std::shared_ptr<Output>> outputs;
  if (options.console != nullptr) outputs.push_back(std::make_shared<ConsoleOutput>(options.console, colour_enabled()));

  auto now = options.clock ? options.clock() : std::chrono::system_clock::now();
  // Remembered rather than logged at once, since the outputs are not installed yet.
  std::string failure;
  std::error_code ec;
  fs::create_directories(options.logs_dir, ec);
  if (ec) {
    failure = error_text(ec);
  } else {
    // Opened here, before the writer takes ownership, so that a failure can still be reported and
    // the file output left out.
    auto file = std::make_unique<DailyFile>(options.logs_dir, kLogFilePrefix, kLogFilesKept);
    if (auto open_ec = file->open(now)) {
      failure = error_text(open_ec);
    } else {
      auto writer = std::make_shared<BackgroundWriter>(std::move(file));
      {
        std::lock_guard lk(g_writer_mu);
        g_writer = writer;
      }
      outputs.push_back(std::make_shared<FileOutput>(writer));
    }
  }

  auto& registry = Registry::get();
  registry.set_clock(options.clock);
  if (!registry.install(std::move(filter), std::move(outputs))) return false;

  // Keeps a repeated set-up, after shutdown_logging, from registering the exit hook again.
  static std::once_flag exit_hook;
  std::call_once(exit_hook, [] { std::atexit(flush_logs); });

  if (failure.empty()) {
    info(kTarget, "logging: file logging enabled");
  } else {
    warn(kTarget, "logging: file logging unavailable, writing to stdout only", {display("error", failure)});
  }
  return true;
}

bool init_logging() { return init_logging(LoggingOptions{app_data_dir() / "logs", stdout, {}}); }

void flush_logs() {
  std::shared_ptr<BackgroundWriter> w;
  {
    std::lock_guard lk(g_writer_mu);
    // Copied under the lock but drained outside it: the copy keeps the writer alive, and a long
    // drain does not hold up others that need the slot.
    w = g_writer;
  }
  if (w) w->drain();
}

void shutdown_logging() {
  // Drained while the slot still holds the writer. The writer is shared with the FileOutput, so it
  // can go only after both uninstall and the reset below have let go.
  flush_logs();
  Registry::get().uninstall();
  Registry::get().set_clock({});
  std::lock_guard lk(g_writer_mu);
  g_writer.reset();
}

}  // namespace hv::log
