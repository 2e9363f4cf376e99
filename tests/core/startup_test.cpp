// The real executable: started with an empty APPDATA it logs to the daily file and ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <sys/wait.h>

#include "core/logging/line_format.hpp"
#include "support/closed_stdout.hpp"
#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

// Runs the launcher through the shell with both display variables removed, so it cannot open a
// window and ends by itself. The paths are quoted because they may hold spaces; extra_env is not,
// since the shell has to see it as a NAME=value word for env.
int run_halvane(const fs::path& appdata, const std::string& extra_env) {
  // HALVANE_NO_INSTALL=1: the build tree's executable must not install and start copies of itself.
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY HALVANE_NO_INSTALL=1 APPDATA='" + appdata.string() + "' " + extra_env + " '" +
                    HALVANE_BINARY_DIR + "/halvane' >/dev/null 2>&1";
  // Waits for the launcher to end, so its log can be read once this returns.
  return std::system(cmd.c_str());
}

TEST(StartupTest, WritesDailyLogEndingWithStartingUp) {
  test::TempDir appdata;
  run_halvane(appdata.path(), "HALVANE_LOG=info");
  auto file = appdata.path() / "Halvane" / "logs" / ("launcher.log." + log::utc_date(std::chrono::system_clock::now()));
  ASSERT_TRUE(fs::exists(file));
  auto text = test::read_file(file);
  // The two patterns join into one, so the lines must follow each other directly. A search is used
  // rather than a full match because the launcher logs more lines after these.
  std::regex lines(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO halvane_lib: logging: file logging enabled\n)"
                   R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO halvane_lib: launcher: starting up version="2\.2\.0"\n)");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(text, m, lines)) << text;
  // The file must hold no escape character, hence no colour codes.
  EXPECT_EQ(text.find("\x1b"), std::string::npos);
}

TEST(StartupTest, WarnFilterHidesBothInfoLines) {
  test::TempDir appdata;
  run_halvane(appdata.path(), "HALVANE_LOG=warn");
  auto dir = appdata.path() / "Halvane" / "logs";
  // Iterating over a missing folder would throw, so its presence is checked first.
  ASSERT_TRUE(fs::exists(dir));
  for (auto& e : fs::directory_iterator(dir)) {
    auto text = test::read_file(e.path());
    EXPECT_EQ(text.find("file logging enabled"), std::string::npos);
    EXPECT_EQ(text.find("launcher: starting up"), std::string::npos);
  }
}

TEST(StartupTest, AClosedStandardOutputDoesNotEndTheLauncher) {
  test::TempDir appdata, runtime;
  test::write_file(runtime.path() / "in", "");
  // No display: the launcher logs its way through start-up and ends at the shell.
  const int status = test::run_with_closed_stdout(std::string(HALVANE_BINARY_DIR) + "/halvane",
                                                  {{"APPDATA", appdata.path().string()},
                                                   {"HALVANE_NO_INSTALL", "1"},
                                                   {"HALVANE_LOG", "info"},
                                                   {"XDG_RUNTIME_DIR", runtime.path().string()},
                                                   {"DISPLAY", std::nullopt},
                                                   {"WAYLAND_DISPLAY", std::nullopt}},
                                                  runtime.path() / "in");
  ASSERT_NE(status, -1);
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. An end by
  // signal is therefore told apart from an ordinary exit.
  EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  // The exit code has a meaning only for a process that exited, so the test stops here otherwise.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the display cannot be opened
  auto file = appdata.path() / "Halvane" / "logs" / ("launcher.log." + log::utc_date(std::chrono::system_clock::now()));
  ASSERT_TRUE(fs::exists(file));
  auto text = test::read_file(file);
  EXPECT_NE(text.find("halvane_lib: logging: file logging enabled\n"), std::string::npos) << text;
  EXPECT_NE(text.find("halvane_lib: launcher: starting up"), std::string::npos) << text;
  // This last line shows that start-up ran on to the shell and that the exit code came from the
  // missing display, not from the closed output.
  EXPECT_NE(text.find("halvane_lib::shell: shell: fatal error error=\"cannot open the display\""), std::string::npos)
      << text;
}

}  // namespace
}  // namespace hv
