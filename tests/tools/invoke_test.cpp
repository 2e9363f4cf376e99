// halvane-invoke end to end: the real tool as a child process, requests on its standard input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/logging/line_format.hpp"
#include "support/closed_stdout.hpp"
#include "support/env.hpp"
#include "support/http_server.hpp"

// POSIX leaves the declaration of this variable to the program. The spawn call below needs it to
// pass on the environment.
extern char** environ;

namespace hv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kTool = std::string(HALVANE_BINARY_DIR) + "/halvane-invoke";

// The status is the raw wait status, not an exit code, and has to be decoded with WIFEXITED and
// its relatives. The initial -1 is also what std::system returns when it cannot start a child.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The tool started from `cwd` under env(1) with the changes `env` ("NAME=value", "-u NAME").
ToolRun run_tool_with(const std::string& env, const std::string& input, const fs::path& cwd = fs::current_path()) {
  // The redirected streams live in a folder of their own, so tests that inspect the data or
  // starting folder find only what the tool put there.
  test::TempDir io;
  test::write_file(io.path() / "in", input);
  // The env text is left unquoted so that it can hold several changes at once; the paths are in
  // single quotes and so must not contain one. NO_COLOR keeps colour codes out of the log text
  // that tests search. If cd fails, the tool is not started.
  std::string cmd = "cd '" + cwd.string() + "' && env " + env + " NO_COLOR=1 '" + kTool + "' <'" +
                    (io.path() / "in").string() + "' >'" + (io.path() / "out").string() + "' 2>'" +
                    (io.path() / "err").string() + "'";
  ToolRun r;
  // Waits for the tool to end, so both output files are complete when they are read.
  r.status = std::system(cmd.c_str());
  r.out = test::read_file(io.path() / "out");
  r.err = test::read_file(io.path() / "err");
  return r;
}

ToolRun run_tool(const fs::path& appdata, const std::string& input, const std::string& env = "") {
  // APPDATA comes last because env expects options such as -u before the assignments.
  return run_tool_with(env + " APPDATA='" + appdata.string() + "'", input);
}

TEST(InvokeToolTest, AnswersEveryLineAndLogsOnlyToStandardError) {
  test::TempDir appdata;
  // Each line must get an answer, even the blank one and the last one without a newline. The id is
  // echoed only when the whole request is well formed, otherwise it is null. An id may be a
  // fraction, null args are accepted, a carriage return before the newline is tolerated, and
  // command names are case-sensitive.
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
  // The whole output is compared, so a log line that strayed to standard output would fail the
  // test too.
  EXPECT_EQ(r.out,
            "{\"id\":1,\"err\":\"Команда no_such_command не найдена\"}\n"
            "{\"id\":null,\"err\":\"parse error at line 1, column 1: syntax error while parsing value - invalid "
            "literal\"}\n"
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
  // The daily file carries the UTC date in its name, so the local date would miss it near
  // midnight.
  auto file = appdata.path() / "Halvane" / "logs" / ("launcher.log." + log::utc_date(std::chrono::system_clock::now()));
  ASSERT_TRUE(fs::exists(file));
  EXPECT_NE(test::read_file(file).find("halvane_lib: launcher: starting up"), std::string::npos);
}

// Makes answers comparable when their order is open. Text after the last newline is left out, so
// an answer lacking its newline would be missed by the comparison and fail it.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(InvokeToolTest, SignsInAgainstALocalServiceAndAnswersEachCommand) {
  test::TempDir appdata;
  test::LocalHttpServer srv;
  // The body is matched exactly, so a useBackup field sent along would be answered with 400 and
  // the login would fail.
  srv.server().Post("/api/launcher/login", [](const httplib::Request& req, httplib::Response& res) {
    if (req.body != R"({"nickname":"Steve","password":"pw"})") return void(res.status = 400);
    res.set_content(R"({"token":"tool-token"})", "application/json");
  });
  srv.server().Get("/api/launcher/me", [](const httplib::Request& req, httplib::Response& res) {
    // Answers only to the token handed out by the login above, which shows that the tool carries
    // it over to later requests.
    if (req.get_header_value("Authorization") != "Bearer tool-token") return void(res.status = 401);
    res.set_content(R"({"id":"7","nickname":"Steve","role":{"name":"player","color":"#fff"}})", "application/json");
  });
  srv.server().Get("/api/launcher/servers", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("[]", "application/json");
  });
  srv.start();
  auto r = run_tool(appdata.path(),
                    "{\"id\":1,\"cmd\":\"login\",\"args\":{\"nickname\":\"Steve\",\"password\":\"pw\",\"useBackup\":false}}\n"
                    "{\"id\":2,\"cmd\":\"load_config\"}\n"
                    "{\"id\":3,\"cmd\":\"get_everything\"}\n",
                    "LAUNCHER_API_BASE='" + srv.url() + "'");
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  // Answers come as commands finish, so their order is not fixed.
  const std::string game_path = (appdata.path() / "Halvane").string();
  EXPECT_EQ(sorted_lines(r.out),
            (std::vector<std::string>{
                "{\"id\":1,\"ok\":{\"success\":true,\"requiresTwoFactor\":false}}",
                "{\"id\":2,\"ok\":{\"gamePath\":\"" + game_path +
                    "\",\"ramAllocation\":8,\"debugMode\":false,\"optionalModsState\":[]}}",
                "{\"id\":3,\"err\":\"Команда get_everything не найдена\"}",
            }));
  EXPECT_EQ(r.err.find("tool-token"), std::string::npos);
  // Searched with the closing quote, since the two letters alone could turn up in unrelated text.
  EXPECT_EQ(r.err.find("pw\""), std::string::npos);
  const std::string env = "LAUNCHER_API_BASE='" + srv.url() + "'";
  // A new process finds the token in the keyring and is signed in.
  EXPECT_EQ(run_tool(appdata.path(), "{\"id\":4,\"cmd\":\"check_auth\"}\n", env).out, "{\"id\":4,\"ok\":true}\n");
  // Signing out removes the secret: the next process is signed out.
  EXPECT_EQ(run_tool(appdata.path(), "{\"id\":5,\"cmd\":\"logout\"}\n", env).out, "{\"id\":5,\"ok\":null}\n");
  EXPECT_EQ(run_tool(appdata.path(), "{\"id\":6,\"cmd\":\"check_auth\"}\n", env).out, "{\"id\":6,\"ok\":false}\n");
  // Runs after the sign-out, so it covers what all the processes above left on disk. Neither the
  // token nor the password may appear there in plain text.
  for (const auto& entry : fs::recursive_directory_iterator(appdata.path())) {
    if (!entry.is_regular_file()) continue;
    auto text = test::read_file(entry.path());
    EXPECT_EQ(text.find("tool-token"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("\"pw\""), std::string::npos) << entry.path();
  }
}

TEST(InvokeToolTest, WithoutAppdataEveryStartingFolderReadsTheSameSettings) {
  // The two runs start in different folders, so settings saved by the first can reach the second
  // only through a place that does not depend on the starting folder.
  test::TempDir home, first, second;
  // With both variables removed, HOME is what is left to locate the data; the files are then
  // expected under .local/share.
  const std::string env = "-u APPDATA -u XDG_DATA_HOME HOME='" + home.path().string() + "'";
  // Sends one setting only. The load afterwards must show 5 for it and the defaults for the rest.
  auto saved = run_tool_with(env, "{\"id\":1,\"cmd\":\"save_config\",\"args\":{\"update\":{\"ramAllocation\":5}}}\n",
                             first.path());
  ASSERT_TRUE(WIFEXITED(saved.status));
  EXPECT_EQ(saved.out, "{\"id\":1,\"ok\":null}\n") << saved.err;
  auto loaded = run_tool_with(env, "{\"id\":2,\"cmd\":\"load_config\"}\n", second.path());
  const fs::path data = home.path() / ".local" / "share" / "Halvane";
  EXPECT_EQ(loaded.out, "{\"id\":2,\"ok\":{\"gamePath\":\"" + data.string() +
                            "\",\"ramAllocation\":5,\"debugMode\":false,\"optionalModsState\":[]}}\n")
      << loaded.err;
  EXPECT_TRUE(fs::exists(data / "config.json"));
  EXPECT_TRUE(fs::exists(data / "logs"));
  // A fallback to a relative path would leave files in a starting folder, so both must still be
  // empty.
  for (const auto& start : {first.path(), second.path()}) EXPECT_TRUE(fs::is_empty(start)) << start;
}

TEST(InvokeToolTest, AClosedStandardOutputDoesNotEndIt) {
  test::TempDir appdata, io;
  // Every answer is lost; the work behind it is still done.
  test::write_file(io.path() / "in",
                   "{\"id\":1,\"cmd\":\"load_config\"}\n"
                   "{\"id\":2,\"cmd\":\"save_config\",\"args\":{\"update\":{\"ramAllocation\":6}}}\n");
  const int status = test::run_with_closed_stdout(kTool, {{"APPDATA", appdata.path().string()}}, io.path() / "in");
  ASSERT_NE(status, -1);
  // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default, so an end
  // by signal is told apart from a normal exit.
  EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The space after the colon matters: the settings file is written indented, unlike the compact
  // answers.
  EXPECT_NE(test::read_file(appdata.path() / "Halvane" / "config.json").find("\"ramAllocation\": 6"), std::string::npos);
  auto file = appdata.path() / "Halvane" / "logs" / ("launcher.log." + log::utc_date(std::chrono::system_clock::now()));
  EXPECT_NE(test::read_file(file).find("halvane_lib: launcher: starting up"), std::string::npos);
}

TEST(InvokeToolTest, ASignalEndsItWhileInputIsStillOpen) {
  test::TempDir appdata;
  // Set in this process, because the child started below inherits its environment.
  test::EnvGuard app("APPDATA", appdata.path().string());
  int in[2];
  // The test keeps the write end open until the child is gone, so the tool sees no end of input
  // and only the signal can end it.
  ASSERT_EQ(::pipe(in), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  // Without this the child would hold a write end of its own input pipe.
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(kTool.c_str()), nullptr};
  pid_t pid = 0;
  // Returns an error number directly instead of setting errno, so zero is success.
  ASSERT_EQ(posix_spawn(&pid, kTool.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);

  // Gives the tool time to start up and wait for input before the signal arrives.
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  // Measured from just after the signal, so start-up time does not count towards the two seconds.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  // The tool must end by the signal itself; an ordinary exit, even a prompt one, does not pass.
  EXPECT_TRUE(WIFSIGNALED(status));
  ::close(in[1]);
}

}  // namespace
}  // namespace hv
