#include "launcher/game_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "core/app_data.hpp"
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

// Output without a line break is held to GAME_OUTPUT_MAX_LINE bytes: it is logged in pieces
// no longer than that, each cut between characters, and together they are the whole output.
TEST(GameOutputTest, OverlongLinesAreLoggedInPieces) {
  const size_t max = GAME_OUTPUT_MAX_LINE;
  std::string cyrillic;
  while (cyrillic.size() < 3 * max) cyrillic += "\xD1\x8F";  // two bytes each
  struct Case {
    const char* name;
    std::string text;
    std::vector<size_t> pieces;  // sizes of the logged lines
  };
  const Case cases[] = {
      {"exactly the limit, then a break", std::string(max, 'a') + "\nnext\n", {max, 4}},
      {"a long run without a break", std::string(2 * max + 10, 'b'), {max, max, 10}},
      {"a break right after the limit", std::string(max + 1, 'c') + "\n", {max, 1}},
      // An odd start puts every cut inside a two-byte character: it moves back by one byte.
      {"cuts inside characters", "x" + cyrillic.substr(0, 2 * max) + "\n", {max - 1, max, 2}},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      for (size_t i = 0; i < c.text.size();) {
        auto n = ::write(fds[1], c.text.data() + i, std::min<size_t>(5000, c.text.size() - i));
        if (n <= 0) break;
        i += static_cast<size_t>(n);
      }
      ::close(fds[1]);
    });
    lines_seen.clear();
    pump_game_output(platform::UniqueFd(fds[0]), "Srv", &record_line);
    writer.join();
    std::vector<size_t> sizes;
    std::string joined;
    for (const auto& [server, line] : lines_seen) {
      sizes.push_back(line.size());
      joined += line;
      EXPECT_TRUE(is_valid_utf8(line)) << c.name;
    }
    EXPECT_EQ(sizes, c.pieces) << c.name;
    std::string without_breaks = c.text;
    std::erase(without_breaks, '\n');
    EXPECT_EQ(joined, without_breaks) << c.name;
  }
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

size_t entries_in(const char* folder) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += !e.path().empty();
  return n;
}

bool alive(uint32_t pid) {
  auto state = process_state(pid);
  return !state.empty() && state != "Z";
}

// The test process's threads now. One thread is started and joined first: under ThreadSanitizer the
// first thread a process starts brings the sanitizer's own background thread, which then stays.
size_t settled_thread_count() {
  std::thread([] {}).join();
  return entries_in("/proc/self/task");
}

// Waits until the test process has no more threads and descriptors than it had.
void expect_back_to(size_t threads, size_t fds) {
  EXPECT_TRUE(test::wait_until([&] { return entries_in("/proc/self/task") <= threads; }))
      << entries_in("/proc/self/task") << " threads, " << threads << " before";
  EXPECT_TRUE(test::wait_until([&] { return entries_in("/proc/self/fd") <= fds; }))
      << entries_in("/proc/self/fd") << " descriptors, " << fds << " before";
}

// A game that starts a process of its own and ends at once. `escape`: that process leaves the
// game's process group, so only the pipes' grace time can let go of it.
fs::path forking_game(const fs::path& dir, bool escape) {
  fs::path script = dir / "game.sh";
  // The escaping one names itself once it has left, and the game waits for that.
  test::write_file(script, escape ? "#!/bin/sh\nsetsid sh -c 'echo $$ > \"$PWD/child.pid\"; exec sleep 120' &\n"
                                    "while [ ! -s \"$PWD/child.pid\" ]; do sleep 0.01; done\necho started\nexit 0\n"
                                  : "#!/bin/sh\nsleep 120 &\necho $! > \"$PWD/child.pid\"\necho started\nexit 0\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

// Plays the game once to its end; the pid of the process it started.
uint32_t play_to_the_end(const fs::path& script, const fs::path& dir, const std::string& id) {
  auto& app = test::leaked_app();
  fs::remove(dir / "child.pid");
  auto child = platform::system_process_launcher().start({script, {}, dir, false});
  EXPECT_TRUE(child) << child.error();
  if (!child) return 0;
  uint32_t pid = child.value().id();
  EXPECT_TRUE(register_game(acquire_launch_guard(id).value(), child.value()));
  forward_game_output(child.value(), "Srv");
  EXPECT_TRUE(spawn_game_watcher(app, std::move(child).value(), {pid, id, "Srv"}, std::nullopt));
  EXPECT_TRUE(test::wait_until([&] { return !app.events.named("game_exited").empty(); }));
  EXPECT_TRUE(test::wait_until([&] { return test::read_file(dir / "child.pid").find('\n') != std::string::npos; }));
  return static_cast<uint32_t>(std::stoul(test::read_file(dir / "child.pid")));
}

// Whatever the game started ends with it, and its output threads and pipes go once it has ended:
// many plays leave the launcher's threads and descriptors where they were.
TEST(GameWatcherTest, WhatTheGameStartedDoesNotOutliveIt) {
  test::TempDir t;
  const fs::path script = forking_game(t.path(), false);
  const size_t threads = settled_thread_count(), fds = entries_in("/proc/self/fd");

  std::vector<uint32_t> started;
  for (int i = 0; i < 20; ++i) started.push_back(play_to_the_end(script, t.path(), "orphan-" + std::to_string(i)));
  expect_back_to(threads, fds);
  for (uint32_t pid : started) EXPECT_TRUE(test::wait_until([&] { return !alive(pid); })) << pid;
}

// A process that left the game's group keeps the pipes' write ends; they are let go shortly
// after the game's end all the same.
TEST(GameWatcherTest, OutputThreadsEndShortlyAfterTheGameWhateverHoldsThePipes) {
  test::TempDir t;
  const fs::path script = forking_game(t.path(), true);
  const size_t threads = settled_thread_count(), fds = entries_in("/proc/self/fd");
  std::vector<uint32_t> escaped;
  for (int i = 0; i < 3; ++i) escaped.push_back(play_to_the_end(script, t.path(), "escape-" + std::to_string(i)));
  for (uint32_t pid : escaped) EXPECT_TRUE(alive(pid)) << "the escaped process is gone already";
  expect_back_to(threads, fds);
  for (uint32_t pid : escaped) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace
}  // namespace hv::launcher
