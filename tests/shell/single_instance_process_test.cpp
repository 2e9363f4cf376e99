// Two real launcher processes: a second start hands over to the first and ends with code 0,
// and the first brings its window back.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "child_process.hpp"
#include "support/env.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;

struct ProbeEnv {
  test::TempDir appdata, instance;
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    extra.emplace("APPDATA", appdata.path().string());
    extra.emplace("HALVANE_PROBE_DIR", instance.path().string());
    extra.emplace("NO_COLOR", "1");
    return extra;
  }
  std::filesystem::path err() const { return appdata.path() / "stderr.txt"; }
};

TEST(SingleInstanceProcessTest, SecondStartEndsWithZeroAndShowsTheFirstWindow) {
  ProbeEnv pe;
  test::Child first({test::probe_path().string()}, pe.env({{"HALVANE_PROBE_HIDE", "1"}}), pe.err());
  ASSERT_TRUE(first.wait_line("visible=1", 20s)) << test::read_file(pe.err());
  ASSERT_TRUE(first.wait_line("visible=0", 5s));  // hidden, as from the tray

  test::Child second({test::probe_path().string()}, pe.env(), pe.err());
  // Generous limits: a loaded machine starts processes slowly; a second start that opened a
  // window of its own would never end by itself.
  auto code = second.wait_exit(10s);
  ASSERT_TRUE(code) << "the second start is still running";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(first.wait_line("visible=1", 5s)) << "the first instance did not show its window";

  // The window is up now; another start still hands over and ends at once.
  test::Child third({test::probe_path().string()}, pe.env(), pe.err());
  auto third_code = third.wait_exit(10s);
  ASSERT_TRUE(third_code);
  EXPECT_EQ(*third_code, 0);
  EXPECT_FALSE(first.wait_exit(200ms)) << "the first instance ended";
}

TEST(SingleInstanceProcessTest, RelaunchStartsANewFirstInstanceAndEndsTheOld) {
  ProbeEnv pe;
  test::Child first({test::probe_path().string()}, pe.env({{"HALVANE_PROBE_RELAUNCH", "1"}}), pe.err());
  auto shown = first.wait_line("visible=1", 20s);
  ASSERT_TRUE(shown) << test::read_file(pe.err());
  auto code = first.wait_exit(5s);
  ASSERT_TRUE(code) << "the old process kept running";
  EXPECT_EQ(*code, 0);
  // The new process writes to the same output; it must come up as the first instance with a
  // window of its own instead of handing over to the one that is ending.
  auto again = first.wait_line("visible=1", 20s);
  ASSERT_TRUE(again) << test::read_file(pe.err());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*again, m, std::regex("pid=(\\d+)")));
  pid_t new_pid = std::stoi(m[1]);
  EXPECT_NE(new_pid, first.pid());
  EXPECT_EQ(::kill(new_pid, 0), 0);
  ::kill(new_pid, SIGKILL);
}

TEST(ShellProcessTest, QuitFromTheTrayAndClosingTheWindowEndWithZero) {
  for (const char* how : {"HALVANE_PROBE_QUIT", "HALVANE_PROBE_CLOSE"}) {
    ProbeEnv pe;
    test::Child probe({test::probe_path().string()}, pe.env({{how, "1"}}), pe.err());
    ASSERT_TRUE(probe.wait_line("visible=1", 20s)) << test::read_file(pe.err());
    auto code = probe.wait_exit(5s);
    ASSERT_TRUE(code) << how;
    EXPECT_EQ(*code, 0) << how;
    // The lock is free again.
    test::Child next({test::probe_path().string()}, pe.env({{"HALVANE_PROBE_QUIT", "1"}}), pe.err());
    EXPECT_TRUE(next.wait_line("visible=1", 20s)) << how;
  }
}

TEST(ShellProcessTest, PageStorageSurvivesARestart) {
  ProbeEnv pe;
  for (int visit = 1; visit <= 2; ++visit) {
    // Quits at once after the page stored its count, as a close right after a theme change.
    test::Child probe({test::probe_path().string()}, pe.env({{"HALVANE_PROBE_QUIT_ON_VISIT", "1"}}), pe.err());
    EXPECT_TRUE(probe.wait_line("visit=" + std::to_string(visit), 20s)) << test::read_file(pe.err());
    EXPECT_EQ(probe.wait_exit(5s), 0);
  }
  EXPECT_TRUE(std::filesystem::is_directory(pe.appdata.path() / "Halvane" / "webview"));
}

TEST(ShellProcessTest, ShellFailuresEndWithAMessageAndNonZero) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string message;
  };
  ProbeEnv pe;
  test::write_file(pe.instance.path() / "file", "x");
  const Case cases[] = {
      {{{"DISPLAY", ":12345"}}, "halvane: cannot open the display"},
      {{{"HALVANE_PROBE_DIR", (pe.instance.path() / "file" / "below").string()}}, "halvane: single instance: "},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(pe.err());
    test::Child probe({test::probe_path().string()}, pe.env(c.env), pe.err());
    auto code = probe.wait_exit(20s);
    ASSERT_TRUE(code) << c.message;
    EXPECT_NE(*code, 0) << c.message;
    EXPECT_NE(test::read_file(pe.err()).find(c.message), std::string::npos) << test::read_file(pe.err());
  }
}

TEST(SingleInstanceProcessTest, WindowIsCutToASmallWorkAreaAndCentred) {
  test::PrivateXServer x(1366, 728);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ProbeEnv pe;
  test::Child probe({test::probe_path().string()}, pe.env({{"DISPLAY", x.display()}}), pe.err());
  auto geom = probe.wait_line("geom=", 20s);
  ASSERT_TRUE(geom) << test::read_file(pe.err());
  EXPECT_EQ(*geom, "geom=1280x728+43+0");
}

TEST(SingleInstanceProcessTest, WindowKeepsItsSizeOnALargeWorkArea) {
  test::PrivateXServer x(1920, 1040);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ProbeEnv pe;
  test::Child probe({test::probe_path().string()}, pe.env({{"DISPLAY", x.display()}}), pe.err());
  auto geom = probe.wait_line("geom=", 20s);
  ASSERT_TRUE(geom) << test::read_file(pe.err());
  EXPECT_EQ(*geom, "geom=1280x740+320+150");
}

// Pointer input through XTest: press on the page's title bar, move, release.
TEST(ShellProcessTest, DraggingTheTitleBarMovesTheWindow) {
  ASSERT_EQ(std::system("command -v xdotool >/dev/null 2>&1"), 0) << "xdotool is not installed (scripts/setup.sh installs it)";
  test::PrivateXServer x(1920, 1080);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ProbeEnv pe;
  test::Child probe({test::probe_path().string()}, pe.env({{"DISPLAY", x.display()}}), pe.err());
  ASSERT_TRUE(probe.wait_line("geom=1280x740+320+170", 20s)) << test::read_file(pe.err());
  std::this_thread::sleep_for(1500ms);  // the page has drawn its title bar
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "xdotool"});
    test::Child c(args, {{"DISPLAY", x.display()}});
    EXPECT_EQ(c.wait_exit(5s), 0);
    std::this_thread::sleep_for(50ms);
  };
  // An empty stretch of the 52 px title bar, left of its buttons.
  xdotool({"mousemove", "920", "190"});
  xdotool({"mousedown", "1"});
  std::this_thread::sleep_for(300ms);
  for (int i = 1; i <= 10; ++i) xdotool({"mousemove", std::to_string(920 + i * 10), std::to_string(190 + i * 5)});
  xdotool({"mouseup", "1"});
  EXPECT_TRUE(probe.wait_line("geom=1280x740+420+220", 5s)) << "the window did not follow the pointer";
}

}  // namespace
}  // namespace hv::shell
