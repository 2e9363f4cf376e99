// halvane-invoke: drives the command dispatcher without a window, for development and
// end-to-end tests. Reads requests from standard input, writes answers and events to standard
// output (see protocol.hpp); logs go to standard error and the usual daily files, never to
// standard output. No window, tray, single-instance lock or installation step.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "core/app_data.hpp"
#include "core/app_handle.hpp"
#include "core/logging/log.hpp"
#include "core/malloc_arenas.hpp"
#include "core/logging/setup.hpp"
#include "core/runtime.hpp"
#include "ipc/dispatcher.hpp"
#include "platform/broken_pipe.hpp"
#include "protocol.hpp"
#include "discord/presence.hpp"
#include "servers/service.hpp"
#include "startup.hpp"

namespace {

// Counts the calls still waiting for their answer.
class Pending {
 public:
  void add() {
    std::lock_guard lk(mu_);
    ++count_;
  }
  void done() {
    {
      std::lock_guard lk(mu_);
      --count_;
    }
    cv_.notify_all();
  }
  void wait_for_none() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return count_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  size_t count_ = 0;
};

}  // namespace

int main() {
  using namespace hv;
  cap_malloc_arenas();
  fix_start_folder();
  // A reader that goes away must not end the tool: its answers are dropped, the work goes on.
  platform::ignore_broken_pipe();
  log::LoggingOptions logging;
  logging.logs_dir = app_data_dir() / "logs";
  logging.console = stderr;
  if (!log::init_logging(logging)) {
    std::fputs("halvane-invoke: the log destination is already installed\n", stderr);
    return 1;
  }
  log::info("halvane_lib", "launcher: starting up", {log::f("version", LAUNCHER_VERSION)});

  auto cache = prepare_session_and_cache();

  invoke::LineWriter out(stdout);
  invoke::EventPrinter printer(out);
  HeadlessApp app;
  app.forward = &printer;
  Runtime runtime;
  start_discord_presence();
  auto refresh = servers_refresh_task(runtime, cache);
  CommandContext ctx{runtime, app, cache};
  Pending pending;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto req = invoke::read_request(line);
    if (!req) {
      out.write(invoke::refusal_line(req.error()));
      continue;
    }
    pending.add();
    invoke_handler(ctx, req->cmd, req->args, [&out, &pending, id = req->id](Answer answer) {
      out.write(invoke::answer_line(id, answer));
      pending.done();
    });
  }

  pending.wait_for_none();
  std::fflush(stdout);
  log::flush_logs();
  // Work a command left running (a game, a refresh) does not hold the tool open.
  std::_Exit(0);
}
