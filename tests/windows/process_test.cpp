// The process layer against real child processes (tests/windows/support/child.cpp).
#include "platform/windows/process.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/named_thread.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/files.hpp"
#include "platform/windows/text.hpp"
#include "support/temp_dir.hpp"

namespace hv::platform::windows {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The child program is looked up beside the running test executable, so the two have to be put in
// the same folder.
fs::path child_program() {
  std::error_code ec;
  return current_executable(ec)->parent_path() / HALVANE_WINDOWS_CHILD;
}

// Everything the pipe carries until the child closes it, without the C runtime's "\r".
std::string drain(const UniqueFd& pipe) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = read_pipe(pipe, buf, sizeof buf);
    // A failed read and a count of zero both end the loop. The caller gets the text so far and
    // cannot tell an error from the end of the stream.
    if (!n || *n == 0) break;
    for (size_t i = 0; i < *n; ++i)
      if (buf[i] != '\r') out += buf[i];
  }
  return out;
}

ChildProcess start_child(std::vector<std::string> args, fs::path cwd = {}) {
  // The last field is false to get a pipe for each output stream; with true the child starts
  // without them.
  ProcessSpec spec{child_program(), std::move(args), std::move(cwd), false};
  auto child = system_process_launcher().start(spec);
  EXPECT_TRUE(child) << child.error();
  return std::move(child.value());
}

TEST(WindowsProcess, BothPipesAreCapturedAndTheExitCodeRead) {
  // The child's echo command takes the exit code first and then the lines. It prints each one to
  // standard output and again, with err: in front, to standard error.
  auto child = start_child({"echo", "7", "first line", "вторая"});
  ASSERT_TRUE(child.stdout_pipe && child.stderr_pipe);
  EXPECT_GT(child.id(), 0u);
  std::string err;
  std::thread t([&] { err = drain(*child.stderr_pipe); });  // both drained at once: no pipe fills up
  std::string out = drain(*child.stdout_pipe);
  t.join();
  EXPECT_EQ(out, "first line\nвторая\n");
  EXPECT_EQ(err, "err:first line\nerr:вторая\n");
  // The wait comes after both pipes have ended, since a child stuck on a full pipe would not exit.
  auto exit = child.handle.wait();
  ASSERT_TRUE(exit) << exit.error();
  EXPECT_EQ(exit->code, std::optional<int>(7));
}

// Reads up to the first line break.
std::string first_line(const UniqueFd& pipe) {
  // Reading one byte at a time leaves everything after the line break in the pipe for a later
  // drain.
  std::string out;
  char c = 0;
  while (out.empty() || out.back() != '\n') {
    auto n = read_pipe(pipe, &c, 1);
    if (!n || *n == 0) break;
    if (c != '\r') out += c;
  }
  return out;
}

TEST(WindowsProcess, TerminatedThroughADuplicateWithExitCodeOne) {
  auto child = start_child({"wait"});
  ASSERT_EQ(first_line(*child.stdout_pipe), "waiting\n");  // the game is up and running
  // Running out of time is not a failure: the outer result is good and the inner value is false.
  auto waited = child.handle.wait_for(100ms);
  ASSERT_TRUE(waited);
  EXPECT_FALSE(*waited);  // still running

  // A second handle to the same process lets one owner end it while another keeps waiting on the
  // original. The code passed to terminate, 1, is the one read through the original below.
  auto dup = child.handle.duplicate();
  ASSERT_TRUE(dup) << dup.error();
  EXPECT_EQ(dup->pid(), child.id());
  ASSERT_TRUE(dup->terminate(1));
  auto ended = dup->wait_for(2000ms);
  ASSERT_TRUE(ended);
  ASSERT_TRUE(*ended);
  dup->close();  // the original handle is not affected

  auto exit = child.handle.wait();
  ASSERT_TRUE(exit) << exit.error();
  EXPECT_EQ(exit->code, std::optional<int>(1));
  // The pipes end with the child.
  EXPECT_EQ(drain(*child.stdout_pipe), "");
}

TEST(WindowsProcess, ArgumentsArriveUnchanged) {
  // The list covers what quoting can get wrong: spaces, a tab, an empty string, inner quotes,
  // backslashes at the end or before a quote, and Cyrillic text. The child prints each argument in
  // brackets on its own line, so an empty one shows as [] and a split one as two lines.
  const std::vector<std::string> args = {"plain",        "two words",    "",          "quote\"inside",
                                         "trailing\\",   "C:\\Games\\x", "a\\\\\"b",  "tab\there",
                                         "-Dx=C:\\a b\\", "{}",          "Играет на"};
  // The first argument is the child's own command and is not printed back.
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), args.begin(), args.end());
  auto child = start_child(all);
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]\n";
  EXPECT_EQ(drain(*child.stdout_pipe), expected);
  ASSERT_TRUE(child.handle.wait());
}

// The game gets its standard streams and nothing else: an inheritable handle of the launcher
// (a log file, a lock) stays out of it.
TEST(WindowsProcess, TheChildInheritsOnlyItsStandardStreams) {
  // TRUE makes the event inheritable, so only the process layer's own limit can keep it out of the
  // child.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  Handle leaked(::CreateEventW(&sa, TRUE, FALSE, nullptr));
  ASSERT_TRUE(leaked.valid());
  // An inherited handle has the same value in the child, so the number is enough for it to probe.
  auto value = std::to_string(reinterpret_cast<intptr_t>(leaked.get()));
  auto child = start_child({"probe", value});
  EXPECT_EQ(drain(*child.stdout_pipe), "closed\n");
  ASSERT_TRUE(child.handle.wait());
}

TEST(WindowsProcess, CommandLineQuoting) {
  EXPECT_EQ(command_line(L"C:\\Program Files\\java.exe", {"-cp", "a;b"}), L"\"C:\\Program Files\\java.exe\" -cp a;b");
  EXPECT_EQ(command_line(L"java", {"", "x y", "a\"b", "end\\"}), L"java \"\" \"x y\" \"a\\\"b\" end\\");
  EXPECT_EQ(command_line(L"java", {"x y\\"}), L"java \"x y\\\\\"");
}

TEST(WindowsProcess, CreationFlagsFollowTheLaunchMode) {
  ProcessSpec piped{"java", {}, {}, false};
  ProcessSpec debug{"java", {}, {}, true};
  EXPECT_EQ(creation_flags(piped), static_cast<DWORD>(0x8000000));  // CREATE_NO_WINDOW
  EXPECT_EQ(creation_flags(debug), static_cast<DWORD>(0x10));       // CREATE_NEW_CONSOLE
}

TEST(WindowsProcess, RunsInTheGivenWorkingFolder) {
  test::WinTempDir dir;
  const auto game = dir.path() / "updates" / "Сервер 1";
  fs::create_directories(game);
  auto child = start_child({"cwd"}, game);
  std::string out = drain(*child.stdout_pipe);
  ASSERT_TRUE(child.handle.wait());
  // The child ends its answer with a line break, which is cut off before the comparison.
  EXPECT_EQ(fs::path(to_wide(out.substr(0, out.size() - 1))), game);
}

TEST(WindowsProcess, ABareNameIsFoundBySearch) {
  // cmd.exe lies in the system folder, which the search covers; ".exe" is added by it too.
  ProcessSpec spec{"cmd", {"/c", "exit 3"}, {}, false};
  auto child = system_process_launcher().start(spec);
  ASSERT_TRUE(child) << child.error();
  auto exit = child->handle.wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, std::optional<int>(3));
}

TEST(WindowsProcess, AMissingProgramFailsWithTheSystemText) {
  test::WinTempDir dir;
  // One program is a full path and the other a bare name that goes through the search. The message
  // wording depends on the system's language, so only the fixed part before the number is checked.
  for (fs::path program : {dir.path() / "java" / "bin" / "java.exe", fs::path("halvane-no-such-java")}) {
    ProcessSpec spec{program, {"-version"}, {}, false};
    auto child = system_process_launcher().start(spec);
    ASSERT_FALSE(child) << program;
    EXPECT_NE(child.error().find("(os error "), std::string::npos) << child.error();
  }
}

TEST(WindowsProcess, InheritedOutputStartsWithoutPipes) {
  ProcessSpec spec{child_program(), {"echo", "0"}, {}, true};
  auto child = system_process_launcher().start(spec);
  ASSERT_TRUE(child) << child.error();
  EXPECT_FALSE(child->stdout_pipe);
  EXPECT_FALSE(child->stderr_pipe);
  auto exit = child->handle.wait();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, std::optional<int>(0));
}

TEST(WindowsProcess, NamedThreadsCarryTheirName) {
  std::wstring seen;
  auto t = start_named_thread("game-wait", [&] {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Older Windows versions lack this function, and linking to it directly would stop the whole
    // test program from loading there.
    auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (get == nullptr) return;
    // The creator names the thread right after starting it.
    for (int i = 0; i < 200 && seen != L"game-wait"; ++i) {
      PWSTR text = nullptr;
      if (SUCCEEDED(get(::GetCurrentThread(), &text))) {
        // The system allocates the text, so it is copied before being freed.
        seen = text;
        ::LocalFree(text);
      }
      // Two hundred tries 10 ms apart give the creator about 2 seconds to set the name.
      std::this_thread::sleep_for(10ms);
    }
  });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(seen, L"game-wait");
}

}  // namespace
}  // namespace hv::platform::windows
