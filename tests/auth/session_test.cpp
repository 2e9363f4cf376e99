/*
 * Tests the layers beneath the commands: the keyring functions that load, store and clear the
 * token, and the session functions that tie that token to a generation counter and a cached
 * profile. Beginning or ending a session moves the counter, and a session value remembers the
 * number it was taken at, so work that finishes late can be recognised and ignored. Refusals are
 * switched on in the store wrapper to show which state survives them. The last test leaves the
 * fixture aside and uses the Secret Service store directly.
 */
#include "auth/session.hpp"

#include <gtest/gtest.h>

#include "auth/keyring.hpp"
#include "auth/keyring_fixture.hpp"
#include "auth/service.hpp"
#include "core/logging/capture.hpp"

namespace hv {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  // Removes a profile cached by an earlier test, then drops the lines this produced, since some
  // tests expect an empty log. The counter is not reset, so the tests count from its current
  // value.
  void SetUp() override {
    (void)end_session();
    logs.clear();
  }
  test::KeyringSandbox keyring;
  log::Capture logs;
};

const User kUser{"1", "Steve", std::nullopt};

TEST_F(SessionTest, KeyringStoresReplacesAndClearsTheEntry) {
  auto none = load_token();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  EXPECT_TRUE(logs.events().empty());

  ASSERT_TRUE(store_token("first").ok());
  ASSERT_TRUE(store_token("second token with spaces ").ok());
  // The trailing space must survive: the token is kept exactly as given. The outer * opens the
  // result, and the optional inside it is compared with the text.
  EXPECT_EQ(*load_token(), "second token with spaces ");
  EXPECT_EQ(logs.count("auth token stored in keyring"), 2u);
  EXPECT_EQ(logs.find("auth token stored in keyring")->target, "halvane_lib::auth::keyring");
  EXPECT_EQ(logs.find("auth token stored in keyring")->level, log::Level::Debug);

  ASSERT_TRUE(clear_token().ok());
  EXPECT_EQ(logs.count("auth token cleared from keyring"), 1u);
  EXPECT_FALSE(*load_token());
  ASSERT_TRUE(clear_token().ok());  // nothing left: still success, no line
  EXPECT_EQ(logs.count("auth token cleared from keyring"), 1u);
  EXPECT_EQ(logs.count("keyring: operation failed"), 0u);
}

TEST_F(SessionTest, StoreFailuresAreReportedOnce) {
  keyring.store->refuse_reads = true;
  keyring.store->refuse_writes = true;
  keyring.store->refuse_removes = true;
  auto loaded = load_token();
  auto stored = store_token("x");
  auto cleared = clear_token();
  ASSERT_FALSE(loaded.ok());
  ASSERT_FALSE(stored.ok());
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(stored.error(), "refused by test: write");
  // Each refused call logs one warning, three in all. They are counted before current_session()
  // below, which asks the refusing store once more.
  ASSERT_EQ(logs.count("keyring: operation failed"), 3u);
  auto line = logs.find("keyring: operation failed");
  EXPECT_EQ(line->level, log::Level::Warn);
  // The text names the read, so the line found is the first of the three, from load_token().
  EXPECT_EQ(log::field(*line, "error"), "refused by test: read");

  auto current = current_session();
  ASSERT_FALSE(current.ok());
  EXPECT_EQ(current.error().kind(), LauncherError::Kind::Keyring);
  EXPECT_EQ(current.error().display(), "Нет доступа к хранилищу паролей системы");
}

TEST_F(SessionTest, BeginAndEndMoveTheCounter) {
  // Later values are offsets from g0: the first sign-in gives +1, the second +2, ending the second
  // session +3 and ending once more +4. The attempt with the old session s adds nothing.
  uint64_t g0 = SESSION_GENERATION.load();
  auto none = current_session();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->token);
  EXPECT_EQ(none->generation, g0);
  EXPECT_TRUE(logs.events().empty());

  auto s = begin_session("tok");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->token, "tok");
  EXPECT_EQ(s->generation, g0 + 1);
  auto now = current_session();
  EXPECT_EQ(now->token, "tok");
  EXPECT_EQ(now->generation, g0 + 1);

  EXPECT_TRUE(cache_profile_if_current(*s, kUser));
  EXPECT_EQ(cached_profile(), kUser);

  // A second sign-in drops the profile.
  auto s2 = begin_session("tok2");
  ASSERT_TRUE(s2.ok());
  EXPECT_FALSE(cached_profile());
  EXPECT_EQ(keyring.store->stored(), "tok2");

  // A session taken before the change can no longer cache or end anything.
  EXPECT_FALSE(cache_profile_if_current(*s, kUser));
  EXPECT_FALSE(cached_profile());
  // Ending an outdated session counts as success although it does nothing, so the result alone
  // does not tell a caller whether the session was ended.
  ASSERT_TRUE(end_session_if_current(*s).ok());
  EXPECT_EQ(keyring.store->stored(), "tok2");
  EXPECT_EQ(SESSION_GENERATION.load(), g0 + 2);

  ASSERT_TRUE(end_session_if_current(*s2).ok());
  EXPECT_FALSE(keyring.store->stored());
  EXPECT_EQ(SESSION_GENERATION.load(), g0 + 3);

  // end_session with nothing stored: success, no clear line, the counter still moves.
  logs.clear();
  ASSERT_TRUE(end_session().ok());
  EXPECT_EQ(SESSION_GENERATION.load(), g0 + 4);
  EXPECT_EQ(logs.count("auth token cleared from keyring"), 0u);
}

TEST_F(SessionTest, RefusedWritesAndRemovals) {
  auto s = begin_session("tok");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(cache_profile_if_current(*s, kUser));
  uint64_t g = SESSION_GENERATION.load();

  // A refused write changes nothing.
  keyring.store->refuse_writes = true;
  // The token is written before anything in memory changes, so the refusal leaves the counter, the
  // profile and the old entry as they were.
  auto refused = begin_session("other");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), LauncherError::Kind::Keyring);
  EXPECT_EQ(SESSION_GENERATION.load(), g);
  EXPECT_EQ(cached_profile(), kUser);
  EXPECT_EQ(keyring.store->stored(), "tok");

  // A refused removal still ends the session in memory.
  keyring.store->refuse_removes = true;
  // s is still current because the refused sign-in did not move the counter. Memory is cleared
  // despite the error, so the user counts as signed out here even while the entry remains in the
  // store.
  auto ended = end_session_if_current(*s);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().kind(), LauncherError::Kind::Keyring);
  EXPECT_EQ(SESSION_GENERATION.load(), g + 1);
  EXPECT_FALSE(cached_profile());

  // Unlike the conditional form, this one compares no generation, so the counter moves again
  // although the session was already ended.
  ended = end_session();
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(SESSION_GENERATION.load(), g + 2);
}

TEST_F(SessionTest, ForgetProfileOnlyWhenNoSessionChangeCameSinceTheRead) {
  auto s = begin_session("tok");
  ASSERT_TRUE(cache_profile_if_current(*s, kUser));
  keyring.store->wipe();  // the entry went away behind our back
  // wipe() goes past the session code, so the counter stays put. If this read returns generation
  // 4, the sign-in below makes it 5, and forgetting with 4 must leave the new profile alone.
  auto read = current_session();
  ASSERT_TRUE(read.ok());
  ASSERT_FALSE(read->token);

  // A sign-in after that read: its profile stays.
  auto newer = begin_session("tok2");
  ASSERT_TRUE(cache_profile_if_current(*newer, kUser));
  forget_profile_if_still_signed_out(read->generation);
  EXPECT_EQ(cached_profile(), kUser);

  // Nothing changed since the read: the profile goes, without asking the store again.
  keyring.store->wipe();
  // Read again to pick up the current generation; with the older one the call below would do
  // nothing, as just shown.
  read = current_session();
  ASSERT_TRUE(read.ok());
  const int reads = keyring.store->reads;
  const uint64_t g = SESSION_GENERATION.load();
  forget_profile_if_still_signed_out(read->generation);
  EXPECT_FALSE(cached_profile());
  // Dropping the profile is not a session change, so the counter keeps its value and sessions
  // taken before stay current.
  EXPECT_EQ(SESSION_GENERATION.load(), g);
  EXPECT_EQ(keyring.store->reads, reads);
}

TEST_F(SessionTest, SignOutLogsOnlyOnSuccess) {
  ASSERT_TRUE(begin_session("tok").ok());
  ASSERT_TRUE(sign_out().ok());
  auto line = logs.find("auth: logged out");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->target, "halvane_lib::auth::service");
  EXPECT_EQ(line->level, log::Level::Info);
  EXPECT_FALSE(keyring.store->stored());

  ASSERT_TRUE(begin_session("tok").ok());
  keyring.store->refuse_removes = true;
  logs.clear();
  // The command reports the refused removal in the user's language. The store's own wording goes
  // to the single warning line, and no line claims a logout.
  auto r = logout_command();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Нет доступа к хранилищу паролей системы");
  EXPECT_EQ(logs.count("auth: logged out"), 0u);
  EXPECT_EQ(logs.count("keyring: operation failed"), 1u);
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

TEST(SecretServiceStoreTest, OnePairOneEntryAcrossStoreInstances) {
  // There is no sandbox here, so own() is applied by hand to keep parallel runs apart, and the
  // test has to remove its entries itself.
  const std::string service = test::RefusingStore::own("halvane-launcher-probe");
  auto store = platform::make_secret_service_store();
  ASSERT_TRUE(store->write(service, "auth-token", "one").ok());
  // The same service and account pair replaces its value instead of adding a second entry, which
  // is why a single remove below is enough. Another account under the same service is a separate
  // entry.
  ASSERT_TRUE(store->write(service, "auth-token", "two").ok());
  ASSERT_TRUE(store->write(service, "other-account", "three").ok());
  // A fresh instance (a restart) finds the same entries.
  auto again = platform::make_secret_service_store();
  EXPECT_EQ(*again->read(service, "auth-token"), "two");
  EXPECT_EQ(*again->read(service, "other-account"), "three");
  EXPECT_EQ(*again->remove(service, "auth-token"), true);
  // Removing what is no longer there succeeds with false; an error is kept for a store that fails.
  EXPECT_EQ(*again->remove(service, "auth-token"), false);
  EXPECT_FALSE(*again->read(service, "auth-token"));
  EXPECT_EQ(*again->remove(service, "other-account"), true);
}

}  // namespace
}  // namespace hv
