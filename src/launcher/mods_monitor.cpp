#include "launcher/mods_monitor.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "core/app_data.hpp"
#include "core/logging/log.hpp"
#include "launcher/game_process.hpp"
#include "launcher/path_text.hpp"
#include "platform/dir_walk.hpp"
#include "platform/named_thread.hpp"

namespace hv::launcher {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "halvane_lib::launcher::mods_monitor";
// Further tries at a complete first snapshot when the one taken at the start missed part of the
// tree, each after a quarter of the poll interval (or at the next change, if sooner).
constexpr int kSnapshotRetries = 3;

struct MonitorContext {
  AppHandle* app;
  std::string server_id;
  std::string server_name;
  uint32_t pid;
  fs::path mods_dir;
  ModsSnapshot snapshot;
  bool complete;  // the snapshot is of the whole tree: only then are jars judged against it
  std::unique_ptr<PollWatcher> watcher;
  MonitorChannel::Receiver receiver;
  FolderGate gate;
  std::chrono::milliseconds retry_pause;
  int retries_left = kSnapshotRetries;
};

// Judged against a snapshot that missed a folder, the player's own jars in that folder would
// count as foreign at the first full rescan. Until one is complete, a rescan can only become
// the snapshot.
void complete_the_snapshot(MonitorContext& ctx) {
  ModsScan scan = mods_snapshot(ctx.mods_dir, ctx.gate);
  if (!scan.skipped) {
    ctx.snapshot = std::move(scan.names);
    ctx.complete = true;
    log::debug(kTarget, "mods_monitor: initial mods snapshot taken again", {log::f("count", ctx.snapshot.size())});
    return;
  }
  if (ctx.retries_left > 0 && --ctx.retries_left == 0)
    log::warn(kTarget, "mods_monitor: no complete mods snapshot, foreign jars are judged from the first complete rescan",
              {log::f("path", ctx.mods_dir)});
}

// Returns true when the game was stopped and the monitor is done.
bool handle_change(MonitorContext& ctx) {
  if (!ctx.complete) {
    complete_the_snapshot(ctx);
    return false;
  }
  ModsScan rescan = mods_snapshot(ctx.mods_dir, ctx.gate);
  auto foreign = find_foreign_jars(rescan.names, ctx.snapshot);
  if (foreign.empty()) {
    // A rescan that missed part of the tree would drop the player's own mods from the snapshot,
    // and the next full rescan would take them for foreign ones.
    if (!rescan.skipped) ctx.snapshot = std::move(rescan.names);
    return false;
  }
  log::warn(kTarget, "mods_monitor: unauthorised jars detected — killing game",
            {log::display("files", list_notation(foreign))});
  auto stopped = stop_game(ctx.pid);
  if (!stopped) {
    // The snapshot stays, so the next event finds the same jars and tries again.
    log::error(kTarget, fmt::format("mods_monitor: stop_game failed: {}", stopped.error()));
    return false;
  }
  try {
    ctx.app->emit("security_warning",
                  security_warning_json({ctx.server_id, ctx.server_name, foreign_jars_reason(foreign)}));
  } catch (...) {
    // The game is already closed; a warning the page cannot get changes nothing.
  }
  return true;
}

void mods_monitor_loop(MonitorContext& ctx) {
  while (true) {
    std::optional<MonitorMessage> msg;
    if (!ctx.complete && ctx.retries_left > 0) {
      bool timed_out = false;
      msg = ctx.receiver.recv_for(ctx.retry_pause, timed_out);
      if (timed_out) {
        complete_the_snapshot(ctx);
        continue;
      }
    } else {
      msg = ctx.receiver.recv();
    }
    if (!msg || std::holds_alternative<StopRequest>(*msg)) break;
    auto& result = std::get<WatchResult>(*msg);
    if (auto* err = std::get_if<WatchError>(&result)) {
      log::warn(kTarget, fmt::format("mods_monitor: event error: {}", err->message));
      continue;
    }
    const auto& event = std::get<WatchEvent>(result);
    if (event.kind != WatchEvent::Kind::Created && event.kind != WatchEvent::Kind::Modified) continue;
    if (handle_change(ctx)) break;
  }
  ctx.watcher.reset();
  log::debug(kTarget, "mods_monitor: stopped", {log::f("pid", ctx.pid)});
}

void run_mods_watch(std::unique_ptr<MonitorContext> ctx) { mods_monitor_loop(*ctx); }

}  // namespace

void ModsMonitorHandle::stop_mods_monitor() {
  sender_.send(StopRequest{});  // dropped when the thread has already ended
  sender_.reset();
  if (thread_.joinable()) thread_.join();
}

json::Json security_warning_json(const SecurityWarning& w) {
  json::Json j = json::Json::object();
  j["reason"] = w.reason;
  j["serverId"] = w.server_id;
  j["serverName"] = w.server_name;
  return j;
}

ModsScan mods_snapshot(const fs::path& folder, const FolderGate& gate) {
  ModsScan out;
  platform::WalkOptions options;
  options.file_test = platform::FileTest::FollowLinks;
  options.before_open = gate;
  auto report = platform::walk_files(folder, options, [&](const platform::WalkEntry& e) {
    if (is_valid_utf8(e.name)) out.names.emplace(e.name);
    return platform::WalkStep::Continue;
  });
  out.skipped = report.skipped;
  return out;
}

bool is_foreign_jar(const std::string& name, const ModsSnapshot& snapshot) {
  return !snapshot.count(name) && name.ends_with("jar");
}

std::vector<std::string> find_foreign_jars(const ModsSnapshot& rescan, const ModsSnapshot& snapshot) {
  std::vector<std::string> out;
  for (const auto& name : rescan)
    if (is_foreign_jar(name, snapshot)) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

std::string foreign_jars_reason(const std::vector<std::string>& names) {
  std::string list;
  for (size_t i = 0; i < std::min<size_t>(names.size(), 3); ++i) {
    if (i) list += ", ";
    list += names[i];
  }
  if (names.size() <= 3) return fmt::format("Игра закрыта: в папку mods добавлены посторонние файлы ({})", list);
  return fmt::format("Игра закрыта: в папку mods добавлены посторонние файлы ({} и ещё {})", list, names.size() - 3);
}

std::optional<ModsMonitorHandle> start_mods_monitor(AppHandle& app, const GameEventPayload& game,
                                                     const fs::path& game_dir,
                                                     std::chrono::milliseconds poll_interval,
                                                     const FolderGate& gate) {
  fs::path mods = game_dir / "mods";
  std::error_code ec;
  auto st = fs::status(mods, ec);
  if (ec || !fs::exists(st)) {
    log::debug(kTarget, "mods_monitor: mods folder not found, skipping", {log::f("path", mods)});
    return std::nullopt;
  }
  ModsScan first = mods_snapshot(mods, gate);
  log::debug(kTarget, "mods_monitor: initial mods snapshot", {log::f("count", first.names.size())});

  auto [sender, receiver] = MonitorChannel::make();
  auto watcher = PollWatcher::create([tx = sender](WatchResult r) { tx.send(std::move(r)); }, poll_interval,
                                     "mods-poll");
  if (!watcher) {
    log::error(kTarget, fmt::format("mods_monitor: failed to create watcher: {}", watcher.error()));
    return std::nullopt;
  }
  if (auto watched = watcher.value()->watch(mods, true); !watched) {
    log::error(kTarget, fmt::format("mods_monitor: watch failed: {}", watched.error()));
    return std::nullopt;
  }
  log::info(kTarget, "mods_monitor: watching", {log::f("path", mods)});

  auto ctx = std::make_unique<MonitorContext>(MonitorContext{&app, game.server_id, game.server_name, game.pid, mods,
                                                             std::move(first.names), !first.skipped,
                                                             std::move(watcher).value(), std::move(receiver), gate,
                                                             poll_interval / 4});
  auto thread = platform::start_named_thread("mods-watch", [ctx = std::move(ctx)]() mutable {
    run_mods_watch(std::move(ctx));
  });
  if (!thread) {
    log::error(kTarget, fmt::format("mods_monitor: failed to start thread: {}", thread.error()));
    return std::nullopt;
  }
  return ModsMonitorHandle(std::move(sender), std::move(thread).value());
}

}  // namespace hv::launcher
