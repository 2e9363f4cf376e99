/*
 * Ties the token in the credential store to a generation counter, so that work begun under one
 * session cannot alter the next. Callers get a generation from current_session or begin_session
 * and hand it back later; the conditional functions act only while the counter still has that
 * value. Reads share SESSION_LOCK, and changes take it exclusively.
 */
#include "auth/session.hpp"

#include <mutex>

#include "auth/keyring.hpp"

namespace hv {
namespace {
// Called with SESSION_LOCK held exclusively.
LResult<void> end_locked() {
  SESSION_LOCK.profile.reset();
  auto cleared = clear_token();
  // The session ends in memory even when the token could not be deleted.
  SESSION_GENERATION.fetch_add(1);
  if (!cleared) return fail(LauncherError::keyring(std::move(cleared.error())));
  return {};
}
}  // namespace

std::atomic<uint64_t> SESSION_GENERATION{0};
SessionLock SESSION_LOCK;

LResult<CurrentSession> current_session() {
  std::shared_lock lock(SESSION_LOCK.mutex);
  uint64_t generation = SESSION_GENERATION.load();
  auto token = load_token();
  if (!token) return fail(LauncherError::keyring(std::move(token.error())));
  return CurrentSession{std::move(*token), generation};
}

LResult<Session> begin_session(const std::string& token) {
  std::unique_lock lock(SESSION_LOCK.mutex);
  // Storing comes first: when it fails, the cached profile and the counter stay as they were.
  if (auto stored = store_token(token); !stored) return fail(LauncherError::keyring(std::move(stored.error())));
  SESSION_LOCK.profile.reset();
  // fetch_add returns the old value, so a counter at 4 gives the new session generation 5.
  uint64_t generation = SESSION_GENERATION.fetch_add(1) + 1;
  return Session{token, generation};
}

bool cache_profile_if_current(const Session& session, User user) {
  std::unique_lock lock(SESSION_LOCK.mutex);
  // A profile fetched under generation 4 is discarded once the counter has reached 5.
  if (SESSION_GENERATION.load() != session.generation) return false;
  SESSION_LOCK.profile = std::move(user);
  return true;
}

std::optional<User> cached_profile() {
  std::shared_lock lock(SESSION_LOCK.mutex);
  return SESSION_LOCK.profile;
}

LResult<void> end_session_if_current(const Session& session) {
  std::unique_lock lock(SESSION_LOCK.mutex);
  // A stale session counts as success, and the newer one keeps its token and profile.
  if (SESSION_GENERATION.load() != session.generation) return {};
  return end_locked();
}

void forget_profile_if_still_signed_out(uint64_t generation) {
  std::unique_lock lock(SESSION_LOCK.mutex);
  if (SESSION_GENERATION.load() == generation) SESSION_LOCK.profile.reset();
}

LResult<void> end_session() {
  std::unique_lock lock(SESSION_LOCK.mutex);
  return end_locked();
}

}  // namespace hv
