#pragma once
// The signed-in session: the token lives in the credential store, the counter and the cached
// profile live here. Every session transition runs under SESSION_LOCK held exclusively, so the
// pair (stored token, counter) is always seen consistently under it.
#include <atomic>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>

#include "auth/user.hpp"
#include "core/error.hpp"

namespace hv {

// Counts every change of session; increased only while SESSION_LOCK is held exclusively.
extern std::atomic<uint64_t> SESSION_GENERATION;

// The session lock and the cached profile it owns.
struct SessionLock {
  std::shared_mutex mutex;
  std::optional<User> profile;  // guarded by mutex
};
extern SessionLock SESSION_LOCK;

// A bearer token with the generation it was read or created under.
struct Session {
  std::string token;
  uint64_t generation = 0;
};

// What the store holds now, with the counter read under the same shared lock.
struct CurrentSession {
  std::optional<std::string> token;
  uint64_t generation = 0;
  // The Session for the stored token; only meaningful when a token is present.
  Session session() const { return Session{token.value_or(std::string()), generation}; }
};

LResult<CurrentSession> current_session();
LResult<Session> begin_session(const std::string& token);
bool cache_profile_if_current(const Session& session, User user);
std::optional<User> cached_profile();
LResult<void> end_session_if_current(const Session& session);
// After a read that found no token under `generation`: drops the cached profile unless a sign-in
// or sign-out came since. Every change of the stored token moves the counter, so an unchanged
// counter means the store still holds no token, and the store is not asked a second time (a
// locked keyring would ask for its password again).
void forget_profile_if_still_signed_out(uint64_t generation);
LResult<void> end_session();

}  // namespace hv
