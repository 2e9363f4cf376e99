#include "launcher/game_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/json/record.hpp"
#include "core/logging/capture.hpp"
#include "launcher/fixture.hpp"
#include "launcher/game_process.hpp"

namespace hv::launcher {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::pair<std::string, std::string>> lines_seen;
void record_line(const std::string& server, const std::string& line) { lines_seen.emplace_back(server, line); }

TEST(GameRegistryTest, GuardRefusesASecondLaunchAndFreesOnDiscard) {
  {
    auto first = acquire_launch_guard("reg-a");
    ASSERT_TRUE(first);
    auto second = acquire_launch_guard("reg-a");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Игра для сервера reg-a уже запущена");
    EXPECT_TRUE(acquire_launch_guard("REG-A"));  // ids are case-sensitive
  }
  EXPECT_TRUE(acquire_launch_guard("reg-a"));
  auto snap = registry_snapshot();
  EXPECT_EQ(std::count(snap.launching.begin(), snap.launching.end(), "reg-a"), 0);
  EXPECT_EQ(stop_game(4000000000u).error(), "Игра уже закрыта");
}

TEST(GameRegistryTest, RegisteredGameBlocksItsIdUntilUnregistered) {
  test::TempDir t;
  auto child = platform::system_process_launcher().start({test::stand_in_java(), {}, t.path(), false});
  ASSERT_TRUE(child);
  uint32_t pid = child.value().id();
  ASSERT_TRUE(register_game(acquire_launch_guard("reg-b").value(), child.value()));
  auto snap = registry_snapshot();
  EXPECT_EQ(std::count(snap.launching.begin(), snap.launching.end(), "reg-b"), 0);
  EXPECT_TRUE(test::is_registered(pid));
  EXPECT_EQ(acquire_launch_guard("reg-b").error(), "Игра для сервера reg-b уже запущена");

  log::Capture cap;
  ASSERT_TRUE(stop_game(pid));
  ASSERT_TRUE(stop_game(pid));  // still registered: the kill of a dead process is waited out
  EXPECT_EQ(cap.count("stop_game: terminated"), 2u);
  EXPECT_EQ(cap.find("stop_game: stopping")->target, "halvane_lib::launcher::game_process");
  EXPECT_EQ(log::field(*cap.find("stop_game: stopping"), "pid"), std::to_string(pid));
  EXPECT_EQ(child.value().handle.wait().value().code, std::nullopt);
  // Collected now: the kill fails and the wait finds it ended at once.
  EXPECT_TRUE(stop_game(pid));

  unregister_game(pid);
  unregister_game(pid);  // unknown pid: nothing happens
  EXPECT_FALSE(test::is_registered(pid));
  EXPECT_EQ(stop_game(pid).error(), "Игра уже закрыта");
  EXPECT_TRUE(acquire_launch_guard("reg-b"));
}

TEST(GameOutputTest, LinesAreTrimmedAndInvalidUtf8Skipped) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string long_line(20000, 'x');
  std::string input = "one\r\ntwo\n\xff\xfe bad\nthree\r\r\n\n" + long_line + "\nlast without newline";
  std::thread writer([&] {
    // Written in small pieces so lines span several reads.
    for (size_t i = 0; i < input.size(); i += 7) {
      auto n = ::write(fds[1], input.data() + i, std::min<size_t>(7, input.size() - i));
      (void)n;
    }
    ::close(fds[1]);
  });
  lines_seen.clear();
  pump_game_output(platform::UniqueFd(fds[0]), "Srv", &record_line);
  writer.join();
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Srv", "one"}, {"Srv", "two"}, {"Srv", "three\r"}, {"Srv", ""}, {"Srv", long_line}, {"Srv", "last without newline"}};
  EXPECT_EQ(lines_seen, expected);
}

TEST(GameOutputTest, LinesGoToTheGameTargets) {
  log::Capture cap;
  log_game_stdout_line("Srv", "hello");
  log_game_stderr_line("Srv", "oops");
  auto out = cap.find("hello");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->target, "game_stdout");
  EXPECT_EQ(out->level, log::Level::Debug);
  EXPECT_EQ(log::field(*out, "server"), "Srv");
  auto err = cap.find("oops");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->target, "game_stderr");
  EXPECT_EQ(err->level, log::Level::Warn);
}

TEST(GameWatcherTest, WaitThreadWindsTheGameDown) {
  test::TempDir t;
  auto& app = test::leaked_app();
  auto child = platform::system_process_launcher().start({test::stand_in_java(), {}, t.path(), false});
  ASSERT_TRUE(child);
  uint32_t pid = child.value().id();
  ASSERT_TRUE(register_game(acquire_launch_guard("watch-a").value(), child.value()));
  log::Capture cap;
  forward_game_output(child.value(), "Srv");
  EXPECT_FALSE(child.value().stdout_pipe);
  ASSERT_TRUE(spawn_game_watcher(app, std::move(child).value(), {pid, "watch-a", "Srv"}, std::nullopt));

  test::recorded_lines(t.path());
  test::let_game_exit(t.path(), 0);
  ASSERT_TRUE(test::wait_until([&] { return !app.events.named("game_exited").empty(); }));
  EXPECT_EQ(json::dump_compact(app.events.named("game_exited")[0].payload),
            "{\"pid\":" + std::to_string(pid) + ",\"serverId\":\"watch-a\",\"serverName\":\"Srv\"}");
  EXPECT_FALSE(test::is_registered(pid));
  auto exited = cap.find("launch_game: process exited");
  ASSERT_TRUE(exited);
  EXPECT_EQ(log::field(*exited, "code"), "Some(0)");
  EXPECT_EQ(exited->target, "halvane_lib::launcher::game_launcher");
  ASSERT_TRUE(test::wait_until([&] { return cap.find("stderr line").has_value(); }));
  ASSERT_TRUE(test::wait_until([&] { return cap.find("stdout line two").has_value(); }));
  EXPECT_TRUE(cap.find("stdout line one"));
  EXPECT_EQ(cap.count("stdout line one\r"), 0u);
  for (const auto& e : cap.events()) EXPECT_EQ(e.message.find("bad"), std::string::npos) << e.message;
}

// "Z" while the process is a zombie, "" once it is collected and gone.
std::string process_state(uint32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

TEST(GameWatcherTest, AWaitThreadThatCannotStartStillCollectsTheGame) {
  test::TempDir t;
  auto& app = test::leaked_app();
  auto child = platform::system_process_launcher().start({test::stand_in_java(), {}, t.path(), false});
  ASSERT_TRUE(child);
  uint32_t pid = child.value().id();
  ASSERT_TRUE(register_game(acquire_launch_guard("watch-b").value(), child.value()));
  test::recorded_lines(t.path());
  log::Capture cap;
  bool asked = false;
  auto refuse = [&](std::string name, std::function<void()>) -> Result<std::thread, std::string> {
    EXPECT_EQ(name, "game-wait");
    asked = true;
    return fail(std::string("Resource temporarily unavailable"));
  };
  auto watched = spawn_game_watcher(app, std::move(child).value(), {pid, "watch-b", "Srv"}, std::nullopt, refuse);
  ASSERT_TRUE(asked);
  EXPECT_EQ(watched.error(), "Не удалось отследить работу игры");
  EXPECT_TRUE(cap.find("launch_game: failed to watch the game: Resource temporarily unavailable"));
  EXPECT_TRUE(cap.find("stop_game: terminated"));
  EXPECT_FALSE(test::is_registered(pid));
  EXPECT_EQ(app.events.named("game_exited").size(), 1u);
  // Collected before the call returned: no zombie is left.
  EXPECT_EQ(process_state(pid), "");
}

}  // namespace
}  // namespace hv::launcher
