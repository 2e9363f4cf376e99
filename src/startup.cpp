/*
 * Finishes the token migration attempt before creating the cache, and returns a new cache whether
 * or not that attempt succeeded.
 */
#include "startup.hpp"

#include "auth/migrate.hpp"
#include "core/logging/log.hpp"
#include "servers/service.hpp"

namespace hv {

std::shared_ptr<ServersCache> prepare_session_and_cache() {
  if (auto migrated = migrate_legacy_token(); !migrated)
    log::warn("halvane_lib", "auth: legacy token migration failed", {log::f("error", migrated.error())});
  return std::make_shared<ServersCache>();
}

}  // namespace hv
