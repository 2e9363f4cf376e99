// The "discord-rpc" thread as the program starts it, driven through the process-wide setters
// the way a launch and the end of a game drive it.
#include <gtest/gtest.h>

#include <fstream>
#include <system_error>

#include "core/logging/capture.hpp"
#include "discord/presence.hpp"
#include "discord/presence_peer.hpp"
#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool thread_named(const std::string& name) {
  for (const auto& t : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(t.path() / "comm");
    std::string line;
    std::getline(comm, line);
    if (line == name) return true;
  }
  return false;
}

TEST(PresenceStartTest, ThreadFollowsTheLaunchAndTheEndOfAGame) {
  // The thread reads the runtime folder once when it starts; it has done so by the time the
  // peer sees its handshake, so the environment may be restored afterwards.
  test::TempDir runtime;
  test::EnvGuard xdg("XDG_RUNTIME_DIR", runtime.path().string());
  test::PresencePeer peer(runtime.path() / "discord-ipc-0");

  start_discord_presence();
  ASSERT_TRUE(peer.wait_for_activities(1));
  EXPECT_TRUE(thread_named("discord-rpc"));
  auto first = peer.activities()[0]["args"]["activity"];
  EXPECT_EQ(first["details"], "В лаунчере");
  EXPECT_EQ(first["timestamps"]["start"], PRESENCE->snapshot().start);

  set_presence_playing("Steve", "Alpha");  // what a successful launch does
  ASSERT_TRUE(peer.wait_for_activities(2));
  auto playing = peer.activities()[1]["args"]["activity"];
  EXPECT_EQ(playing["details"], "Steve");
  EXPECT_EQ(playing["state"], "Играет на Alpha");

  set_presence_idle();  // what the game's wait thread does when the game ends
  ASSERT_TRUE(peer.wait_for_activities(3));
  auto idle = peer.activities()[2]["args"]["activity"];
  EXPECT_EQ(idle["details"], "В лаунчере");
  EXPECT_FALSE(idle.contains("state"));
  EXPECT_EQ(idle["timestamps"]["start"], playing["timestamps"]["start"]);
}

TEST(PresenceStartTest, AThreadThatCannotStartIsLoggedAndNotThrown) {
  log::Capture cap;
  start_discord_presence([](std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  auto e = cap.find("discord: failed to start thread: Resource temporarily unavailable");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->level, log::Level::Error);
  EXPECT_EQ(e->target, "halvane_lib::discord");
}

}  // namespace
}  // namespace hv
