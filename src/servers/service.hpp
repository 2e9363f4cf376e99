#pragma once
// The shared server list: the last list the service gave for the current session, refreshed in
// the background and read by fetch_servers, the download and the launch. Every list carries the
// session generation it was fetched under and is served only while that generation is current.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "api/http_client.hpp"
#include "auth/session.hpp"
#include "core/error.hpp"
#include "core/runtime.hpp"
#include "servers/records.hpp"

namespace hv {

inline constexpr std::chrono::seconds SERVERS_REFRESH_INTERVAL{60};

class ServersCache {
 public:
  ServersCache() = default;
  ServersCache(const ServersCache&) = delete;
  ServersCache& operator=(const ServersCache&) = delete;

 private:
  friend std::optional<std::vector<Server>> cached_servers(const ServersCache&, uint64_t);
  friend std::optional<Server> find_cached_server(const ServersCache&, std::string_view);
  friend void store_servers(ServersCache&, uint64_t, std::vector<Server>);

  mutable std::shared_mutex mutex_;
  std::optional<std::vector<Server>> servers_;  // absent until the first store
  uint64_t generation_ = 0;                      // meaningful only while a list is present
};

// A copy of the list when it belongs to `generation`.
std::optional<std::vector<Server>> cached_servers(const ServersCache& cache, uint64_t generation);
// A copy of the first server with this id in the current session's list.
std::optional<Server> find_cached_server(const ServersCache& cache, std::string_view id);
// Replaces the list when `generation` is still the current one; otherwise drops `list`.
void store_servers(ServersCache& cache, uint64_t generation, std::vector<Server> list);

// GET /api/launcher/servers with the session's token; the list is offered to the cache and
// returned also when the cache dropped it as stale.
LResult<std::vector<Server>> fetch_server_list(ServersCache& cache, const Session& session);
LResult<std::vector<Server>> fetch_server_list(const HttpClient& client, ServersCache& cache, const Session& session);

// Adds the default optional-mod choices of new servers to config.json; never fails.
void save_default_mod_states(const std::vector<Server>& servers);

// fetch_servers: the current session's list, from the cache when it holds one.
LResult<std::vector<Server>> fetch_servers_command(ServersCache& cache);

// One tick of the background refresh.
void refresh_servers_once(ServersCache& cache);
// The background refresh: a tick at once, then every `period`; missed ticks are delivered at
// once one after another. Runs until the process ends (or the handle is stopped).
std::shared_ptr<Interval> servers_refresh_task(Runtime& runtime, std::shared_ptr<ServersCache> cache,
                                               std::chrono::steady_clock::duration period = SERVERS_REFRESH_INTERVAL);

}  // namespace hv
