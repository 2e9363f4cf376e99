// halvane-invoke end to end: the real tool as a child process, requests on its standard input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/logging/line_format.hpp"
#include "support/env.hpp"

extern char** environ;

namespace hv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTool = std::string(HALVANE_BINARY_DIR) + "/halvane-invoke";

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

ToolRun run_tool(const fs::path& appdata, const std::string& input) {
  test::TempDir io;
  test::write_file(io.path() / "in", input);
  std::string cmd = "APPDATA='" + appdata.string() + "' NO_COLOR=1 '" + kTool + "' <'" + (io.path() / "in").string() +
                    "' >'" + (io.path() / "out").string() + "' 2>'" + (io.path() / "err").string() + "'";
  ToolRun r;
  r.status = std::system(cmd.c_str());
  r.out = test::read_file(io.path() / "out");
  r.err = test::read_file(io.path() / "err");
  return r;
}

TEST(InvokeToolTest, AnswersEveryLineAndLogsOnlyToStandardError) {
  test::TempDir appdata;
  auto r = run_tool(appdata.path(),
                    "{\"id\":1,\"cmd\":\"no_such_command\"}\n"
                    "hello\n"
                    "[1,2]\n"
                    "{\"cmd\":\"load_config\"}\n"
                    "{\"id\":\"7\",\"cmd\":\"load_config\"}\n"
                    "{\"id\":3,\"cmd\":\"x\",\"args\":[1]}\n"
                    "{\"id\":4,\"id\":5,\"cmd\":\"x\"}\n"
                    "{\"id\":6.5,\"cmd\":\"Load_Config\",\"args\":{\"a\":1}}\r\n"
                    "\n"
                    "{\"id\":8,\"cmd\":\"nope\",\"args\":null}");  // the last line has no newline
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(r.out,
            "{\"id\":1,\"err\":\"Команда no_such_command не найдена\"}\n"
            "{\"id\":null,\"err\":\"parse error at line 1, column 1: syntax error while parsing value - invalid "
            "literal; last read: 'h'\"}\n"
            "{\"id\":null,\"err\":\"expected a JSON object\"}\n"
            "{\"id\":null,\"err\":\"missing field `id`\"}\n"
            "{\"id\":null,\"err\":\"`id` must be a number\"}\n"
            "{\"id\":null,\"err\":\"`args` must be an object\"}\n"
            "{\"id\":null,\"err\":\"duplicate field `id`\"}\n"
            "{\"id\":6.5,\"err\":\"Команда Load_Config не найдена\"}\n"
            "{\"id\":null,\"err\":\"parse error at line 1, column 1: syntax error while parsing value - unexpected "
            "end of input; expected '[', '{', or a literal\"}\n"
            "{\"id\":8,\"err\":\"Команда nope не найдена\"}\n");

  // Start-up logging as the program does it: standard error and the daily file.
  EXPECT_NE(r.err.find(" INFO launcher: starting up version=\"2.2.0\"\n"), std::string::npos) << r.err;
  auto file = appdata.path() / "Halvane" / "logs" / ("launcher.log." + log::utc_date(std::chrono::system_clock::now()));
  ASSERT_TRUE(fs::exists(file));
  EXPECT_NE(test::read_file(file).find("halvane_lib: launcher: starting up"), std::string::npos);
}

TEST(InvokeToolTest, ASignalEndsItWhileInputIsStillOpen) {
  test::TempDir appdata;
  test::EnvGuard app("APPDATA", appdata.path().string());
  int in[2];
  ASSERT_EQ(::pipe(in), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(kTool.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, kTool.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);

  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_TRUE(WIFSIGNALED(status));
  ::close(in[1]);
}

}  // namespace
}  // namespace hv
