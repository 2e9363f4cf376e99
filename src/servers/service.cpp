/*
 * Serves the server list from a shared cache and fills that cache from the service.
 * fetch_servers_command tries cached_servers first and falls back to fetch_server_list, which
 * downloads the list and passes it to store_servers. The background tick takes the same download
 * path but skips the cache lookup and reports failures only to the log. Readers share the cache's
 * lock and get copies; storing takes it exclusively.
 */
#include "servers/service.hpp"

#include <mutex>

#include "api/client.hpp"
#include "config/default_mod_states.hpp"
#include "core/logging/log.hpp"

namespace hv {
namespace {
constexpr std::string_view kTarget = "halvane_lib::servers::service";
constexpr std::string_view kServersPath = "/api/launcher/servers";
}  // namespace

std::optional<std::vector<Server>> cached_servers(const ServersCache& cache, uint64_t generation) {
  std::shared_lock lock(cache.mutex_);
  if (cache.servers_ && cache.generation_ == generation) return cache.servers_;
  return std::nullopt;
}

std::optional<Server> find_cached_server(const ServersCache& cache, std::string_view id) {
  // The counter is read before the lock: the session lock is never taken here.
  uint64_t current = SESSION_GENERATION.load();
  std::shared_lock lock(cache.mutex_);
  // A list stored under generation 4 is ignored once the counter reads 5, even though it is still
  // held in the cache.
  if (!cache.servers_ || cache.generation_ != current) return std::nullopt;
  for (const auto& server : *cache.servers_)
    if (server.id == id) return server;
  return std::nullopt;
}

void store_servers(ServersCache& cache, uint64_t generation, std::vector<Server> list) {
  // The lock comes before the generation check, so a store that had to wait compares against the
  // counter as it is now. Checked earlier, a late list from generation 4 could overwrite one
  // already stored for 5.
  std::unique_lock lock(cache.mutex_);
  // A list fetched under an older session never reaches the cache.
  if (generation != SESSION_GENERATION.load()) return;
  cache.servers_ = std::move(list);
  cache.generation_ = generation;
}

LResult<std::vector<Server>> fetch_server_list(const HttpClient& client, ServersCache& cache,
                                               const Session& session) {
  auto list = authed_get<std::vector<Server>>(client, kServersPath, session);
  if (!list) return fail(std::move(list.error()));
  log::info(kTarget, "servers: list received", {log::f("count", list->size())});
  // Passes a copy, because the same list is still returned to the caller below.
  store_servers(cache, session.generation, *list);
  return list;
}

LResult<std::vector<Server>> fetch_server_list(ServersCache& cache, const Session& session) {
  return fetch_server_list(http_client(), cache, session);
}

void save_default_mod_states(const std::vector<Server>& servers) {
  if (auto saved = ensure_default_mod_states(servers); !saved)
    log::warn(kTarget, "servers: could not save default optional mods: " + saved.error());
}

LResult<std::vector<Server>> fetch_servers_command(ServersCache& cache) {
  auto current = current_session();
  if (!current) return fail(std::move(current.error()));
  // Checked before the cache, so without a token the caller gets the signed-out error even while a
  // list is held.
  if (!current->token) return fail(LauncherError::signed_out());
  Session session = current->session();
  std::vector<Server> list;
  if (auto cached = cached_servers(cache, session.generation)) {
    list = std::move(*cached);
  } else {
    auto fetched = fetch_server_list(cache, session);
    if (!fetched) return fail(std::move(fetched.error()));
    list = std::move(*fetched);
  }
  // Runs for cached lists too: the background refresh fills the cache without saving defaults, so
  // a cached list may hold servers whose defaults were never written.
  save_default_mod_states(list);
  return list;
}

void refresh_servers_once(ServersCache& cache) {
  auto current = current_session();
  if (!current) {
    log::debug(kTarget, "servers: background refresh failed", {log::f("error", current.error())});
    return;
  }
  if (!current->token) return;
  auto fetched = fetch_server_list(cache, current->session());
  if (fetched) {
    log::debug(kTarget, "servers: cache refreshed");
  } else if (fetched.error().kind() == LauncherError::Kind::SessionExpired) {
    log::info(kTarget, "servers: session expired, signed out");
  } else {
    log::debug(kTarget, "servers: background refresh failed", {log::f("error", fetched.error())});
  }
}

std::shared_ptr<Interval> servers_refresh_task(Runtime& runtime, std::shared_ptr<ServersCache> cache,
                                               std::chrono::steady_clock::duration period) {
  // The callback captures the shared pointer by value, which keeps the cache alive as long as the
  // callback exists.
  return Interval::start(runtime, period, Interval::Missed::Burst, [cache] { refresh_servers_once(*cache); });
}

}  // namespace hv
