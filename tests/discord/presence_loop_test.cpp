// The presence loop against a real Unix socket peer, with shortened waits.
#include <gtest/gtest.h>

#include <thread>

#include "core/logging/capture.hpp"
#include "discord/presence.hpp"
#include "discord/presence_peer.hpp"
#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json::Json;

// Runs discord_presence_loop on its own thread while the test changes the shared Presence and
// watches from outside, through the frames a PresencePeer recorded and the captured log. Waits of
// 10 s against deadlines of 2 or 3 s show that a setter woke the loop, while waits of 100 ms bring
// retries and refreshes within a test's time. The Presence is declared before the LoopRunner in
// each test, so the thread is joined before the Presence goes away. Start times are compared in
// whole seconds of the system clock.
int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Runs discord_presence_loop on its own thread until destroyed.
class LoopRunner {
 public:
  // The options are filled in before the thread starts. The presence is held by reference and must
  // outlive the runner.
  LoopRunner(Presence& presence, const fs::path& dir, std::chrono::milliseconds retry,
             std::chrono::milliseconds refresh, std::chrono::milliseconds io_timeout = 2s) {
    options_.endpoint_dirs = {dir, dir / "snap.discord", dir / "app" / "com.discordapp.Discord"};
    options_.retry_wait = retry;
    options_.refresh_wait = refresh;
    options_.io_timeout = io_timeout;
    thread_ = std::jthread([this, &presence](std::stop_token stop) {
      // The stop token reaches only the thread's function, so it is stored here, on that thread,
      // before the loop sees the options.
      options_.stop = stop;
      discord_presence_loop(presence, options_);
    });
  }

 private:
  PresenceLoopOptions options_;
  // Declared last so that it is destroyed first: its destructor requests a stop and joins while
  // options_, which the loop uses, still exists.
  std::jthread thread_;
};

// Returns a copy, so the result stays valid after the temporary list from peer.activities() is
// gone.
Json activity_of(const Json& command) { return command["args"]["activity"]; }

// Polls the captured events every 10 ms until one starts with the prefix; rfind with position 0
// matches only at the very beginning of a message.
bool wait_for_log(const log::Capture& cap, const std::string& prefix, std::chrono::milliseconds timeout = 3s) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& e : cap.events())
      if (e.message.rfind(prefix, 0) == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::vector<log::Event> events_starting(const log::Capture& cap, const std::string& prefix) {
  std::vector<log::Event> out;
  for (const auto& e : cap.events())
    if (e.message.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

TEST(PresenceLoopTest, FirstPassSendsTheLauncherStateWithTheCreationTime) {
  log::Capture cap;
  test::TempDir dir;
  test::PresencePeer peer(dir.path() / "discord-ipc-0");
  // Readings on both sides of the constructor bound the creation time, so the check holds even if
  // the second changes in between.
  int64_t before = unix_now();
  Presence presence;
  int64_t after = unix_now();
  LoopRunner loop(presence, dir.path(), 10s, 10s);

  ASSERT_TRUE(peer.wait_for_activities(1));
  auto frames = peer.frames();
  EXPECT_EQ(frames[0].opcode, 0u);
  const Json a = activity_of(peer.activities()[0]);
  EXPECT_EQ(a["details"], "В лаунчере");
  EXPECT_FALSE(a.contains("state"));
  EXPECT_GE(a["timestamps"]["start"].get<int64_t>(), before);
  EXPECT_LE(a["timestamps"]["start"].get<int64_t>(), after);
  EXPECT_EQ(a["assets"], Json({{"large_image", "logo"}}));
  EXPECT_EQ(a.size(), 3u);  // details, timestamps, assets: nothing else

  // Looked up without waiting, which relies on the loop logging the connection before it sends the
  // first activity.
  auto connected = cap.find("discord: connected");
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->level, log::Level::Info);
  EXPECT_EQ(connected->target, "halvane_lib::discord");
}

TEST(PresenceLoopTest, PlayingThenIdleKeepsTheGameStart) {
  test::TempDir dir;
  test::PresencePeer peer(dir.path() / "discord-ipc-0");
  Presence presence;
  LoopRunner loop(presence, dir.path(), 10s, 10s);
  ASSERT_TRUE(peer.wait_for_activities(1));

  int64_t before = unix_now();
  presence.set_playing("Steve", "Alpha");
  int64_t after = unix_now();
  ASSERT_TRUE(peer.wait_for_activities(2, 2s));  // at once, not after the 10 s refresh
  const Json playing = activity_of(peer.activities()[1]);
  EXPECT_EQ(playing["details"], "Steve");
  EXPECT_EQ(playing["state"], "Играет на Alpha");
  int64_t game_start = playing["timestamps"]["start"].get<int64_t>();
  EXPECT_GE(game_start, before);
  EXPECT_LE(game_start, after);

  presence.set_idle();
  ASSERT_TRUE(peer.wait_for_activities(3, 2s));
  const Json idle = activity_of(peer.activities()[2]);
  EXPECT_EQ(idle["details"], "В лаунчере");
  EXPECT_FALSE(idle.contains("state"));
  // Going idle keeps the start of the game and returns neither to the creation time nor to the
  // present moment.
  EXPECT_EQ(idle["timestamps"]["start"].get<int64_t>(), game_start);

  auto s = presence.snapshot();
  // Two setter calls, playing and idle, bring the version to 2.
  EXPECT_EQ(s.version, 2u);
  EXPECT_EQ(s.start, game_start);
  EXPECT_EQ(peer.connections(), 1);
}

TEST(PresenceLoopTest, WithoutTheApplicationASetterMakesItConnectAtOnce) {
  log::Capture cap;
  test::TempDir dir;
  Presence presence;
  LoopRunner loop(presence, dir.path(), 10s, 10s);
  // Waits for the first attempt to fail before a peer exists; otherwise the loop could connect on
  // its own and the setter would prove nothing.
  ASSERT_TRUE(wait_for_log(cap, "discord: not available: "));
  auto missing = events_starting(cap, "discord: not available: ");
  EXPECT_EQ(missing[0].level, log::Level::Debug);
  EXPECT_EQ(missing[0].target, "halvane_lib::discord");
  EXPECT_EQ(missing[0].message, "discord: not available: no discord-ipc socket in " + dir.path().string() + ", " +
                                    (dir.path() / "snap.discord").string() + ", " +
                                    (dir.path() / "app" / "com.discordapp.Discord").string());

  // Must be listening before the setter wakes the loop, or that attempt would fail too and the
  // next would be up to 10 s away.
  test::PresencePeer peer(dir.path() / "discord-ipc-0");
  presence.set_playing("Steve", "Alpha");
  ASSERT_TRUE(peer.wait_for_activities(1, 2s));  // well before the 10 s retry
  EXPECT_EQ(activity_of(peer.activities()[0])["state"], "Играет на Alpha");
  // Still one failure, so the attempt the setter caused was the one that succeeded.
  EXPECT_EQ(events_starting(cap, "discord: not available: ").size(), 1u);
}

TEST(PresenceLoopTest, LostConnectionIsLoggedAndTheLoopReconnects) {
  log::Capture cap;
  test::TempDir dir;
  Presence presence;
  // Held by pointer so that the peer can be destroyed in the middle of the test.
  auto first = std::make_unique<test::PresencePeer>(dir.path() / "discord-ipc-0");
  LoopRunner loop(presence, dir.path(), 100ms, 100ms);
  ASSERT_TRUE(first->wait_for_activities(1));
  first.reset();  // the application goes away

  ASSERT_TRUE(wait_for_log(cap, "discord: connection lost: "));
  auto lost = events_starting(cap, "discord: connection lost: ");
  EXPECT_EQ(lost[0].level, log::Level::Info);
  EXPECT_EQ(lost[0].target, "halvane_lib::discord");

  // Can bind to the same path because the first peer removed its socket file when it was
  // destroyed.
  test::PresencePeer second(dir.path() / "discord-ipc-0");
  ASSERT_TRUE(second.wait_for_activities(1));
  EXPECT_EQ(second.frames()[0].opcode, 0u);  // a new handshake
  EXPECT_EQ(cap.count("discord: connected"), 2u);
}

TEST(PresenceLoopTest, TwoChangesDuringASendLeadToOneSendOfTheNewest) {
  test::TempDir dir;
  test::PresencePeer peer(dir.path() / "discord-ipc-0");
  Presence presence;
  peer.hold_replies(true);  // the loop waits for the answer to its first send
  // The 3 s limit on the answer must outlast the hold, or the loop would give up the connection
  // and send again on a new one.
  LoopRunner loop(presence, dir.path(), 10s, 10s, 3s);
  // The peer records the command before holding its reply, so from here both setters fall within
  // the loop's wait for an answer.
  ASSERT_TRUE(peer.wait_for_activities(1));

  presence.set_playing("Steve", "Alpha");
  presence.set_playing("Steve", "Beta");
  peer.hold_replies(false);

  ASSERT_TRUE(peer.wait_for_activities(2, 2s));
  // Gives a surplus send time to arrive. The refresh is 10 s away, so a third activity could only
  // come from the two changes being sent separately.
  std::this_thread::sleep_for(300ms);
  auto sent = peer.activities();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(activity_of(sent[1])["state"], "Играет на Beta");
}

TEST(PresenceLoopTest, ResendsOnRefreshAndIgnoresWhatTheAnswerSays) {
  log::Capture cap;
  test::TempDir dir;
  test::PresencePeer::Options o;
  // An error with a foreign nonce: the loop may use the answer only as a sign that the peer
  // replied.
  o.command_reply = R"({"cmd":"SET_ACTIVITY","data":{"code":4000,"message":"bad"},"evt":"ERROR","nonce":"x"})";
  test::PresencePeer peer(dir.path() / "discord-ipc-0", o);
  Presence presence;
  LoopRunner loop(presence, dir.path(), 10s, 100ms);
  // No setter is called, so the second and third activities come from the 100 ms refresh, over the
  // one connection checked below.
  ASSERT_TRUE(peer.wait_for_activities(3));
  EXPECT_EQ(peer.connections(), 1);
  EXPECT_EQ(cap.count("discord: connected"), 1u);
  EXPECT_TRUE(events_starting(cap, "discord: connection lost").empty());
}

TEST(PresenceLoopTest, AnAnswerThatNeverComesCostsOneTimeOut) {
  log::Capture cap;
  test::TempDir dir;
  test::PresencePeer peer(dir.path() / "discord-ipc-0");
  peer.hold_replies(true);
  Presence presence;
  // Only replies to commands are held, so the handshake succeeds and the 200 ms limit runs out on
  // the answer to the first activity.
  LoopRunner loop(presence, dir.path(), 10s, 10s, 200ms);
  ASSERT_TRUE(wait_for_log(cap, "discord: connection lost: ", 2s));
  EXPECT_EQ(events_starting(cap, "discord: connection lost: ")[0].message,
            "discord: connection lost: timed out waiting for an answer");
  peer.hold_replies(false);
}

}  // namespace
}  // namespace hv
