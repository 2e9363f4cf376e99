#pragma once
// While a game runs, its mods folder is watched: a jar that was not there at the start (or at the
// last complete and clean rescan) ends the game and is reported to the page as security_warning.
// A first snapshot that missed part of the tree is taken again on the monitor's own thread (a few
// tries, then WARN); no jar is judged before a snapshot of the whole tree is at hand.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "core/app_handle.hpp"
#include "launcher/channel.hpp"
#include "launcher/game_event.hpp"
#include "launcher/poll_watcher.hpp"
#include "platform/dir_walk.hpp"

namespace hv::launcher {

inline constexpr std::chrono::milliseconds MODS_POLL_INTERVAL{1000};

using ModsSnapshot = std::set<std::string>;

struct StopRequest {};
using MonitorMessage = std::variant<WatchResult, StopRequest>;
using MonitorChannel = Channel<MonitorMessage>;

// Discarding the handle stops the monitor and joins its "mods-watch" thread.
class ModsMonitorHandle {
 public:
  ModsMonitorHandle(MonitorChannel::Sender sender, std::thread thread)
      : sender_(std::move(sender)), thread_(std::move(thread)) {}
  ModsMonitorHandle(ModsMonitorHandle&&) noexcept = default;
  ModsMonitorHandle& operator=(ModsMonitorHandle&&) = delete;
  ~ModsMonitorHandle() { stop_mods_monitor(); }

 private:
  void stop_mods_monitor();
  MonitorChannel::Sender sender_;
  std::thread thread_;
};

struct SecurityWarning {
  std::string server_id;
  std::string server_name;
  std::string reason;
};
// {"reason", "serverId", "serverName"}: the keys in sorted order.
json::Json security_warning_json(const SecurityWarning& w);

using platform::FolderGate;  // test seam of the mods walk

struct ModsScan {
  ModsSnapshot names;
  bool skipped = false;  // part of the tree could not be read: the names may be missing some
};
// Names of every regular file under `folder` (any depth, the file test following links), UTF-8
// names only.
ModsScan mods_snapshot(const std::filesystem::path& folder, const FolderGate& gate = {});
// Not in the snapshot and ending in "jar" (case-sensitive, no dot needed).
bool is_foreign_jar(const std::string& name, const ModsSnapshot& snapshot);
// The foreign names of `rescan`, sorted by bytes.
std::vector<std::string> find_foreign_jars(const ModsSnapshot& rescan, const ModsSnapshot& snapshot);
// "Игра закрыта: в папку mods добавлены посторонние файлы (...)": at most three names, then "и ещё N".
std::string foreign_jars_reason(const std::vector<std::string>& sorted_names);

// Starts watching <game_dir>/mods. None when there is no mods folder or the monitor cannot start;
// the game runs on either way.
std::optional<ModsMonitorHandle> start_mods_monitor(AppHandle& app, const GameEventPayload& game,
                                                     const std::filesystem::path& game_dir,
                                                     std::chrono::milliseconds poll_interval = MODS_POLL_INTERVAL,
                                                     const FolderGate& gate = {});

}  // namespace hv::launcher
