#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/fixture.hpp"

namespace hv::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads until end of stream, which comes only when every write end is closed, so a child that is
// still running would block it. A read error also ends the loop and returns what was gathered.
std::string read_all(UniqueFd& fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// The stand-in copied without its execute bit, as a downloaded runtime arrives.
fs::path unexecutable_java(const fs::path& dir) {
  fs::path java = dir / "java" / "bin" / "java";
  fs::create_directories(java.parent_path());
  test::write_file(java, test::read_file(test::stand_in_java()));
  // Mode 0640: the launcher is expected to add execute where read is set, giving at least 0750 for
  // owner and group and nothing for others.
  fs::permissions(java, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  return java;
}

TEST(ProcessTest, StartsWithArgumentsFolderAndPipes) {
  test::TempDir t;
  fs::path java = unexecutable_java(t.path());
  // A space, an empty string and a non-ASCII letter each have to arrive as one unchanged argument.
  // The final false asks for pipes.
  auto child = system_process_launcher().start({java, {"a b", "", "ü"}, t.path(), false});
  ASSERT_TRUE(child) << child.error();
  struct stat st {};
  ASSERT_EQ(::stat(java.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_TRUE(st.st_mode & S_IXGRP);
  EXPECT_FALSE(st.st_mode & S_IXOTH);  // not readable by others, so not made executable for them

  EXPECT_EQ(test::recorded_lines(t.path()),
            (std::vector<std::string>{"cwd=" + t.path().string(), "arg=a b", "arg=", "arg=ü"}));
  // A timeout is a successful result holding false, not an error.
  EXPECT_EQ(child.value().handle.wait_for(50ms).value(), false);
  test::let_game_exit(t.path(), 3);
  ASSERT_TRUE(child.value().stdout_pipe && child.value().stderr_pipe);
  // The bytes come through unconverted: the carriage return stays, and so do \377\376, which are
  // not valid UTF-8.
  EXPECT_EQ(read_all(*child.value().stdout_pipe), "stdout line one\r\nbad \377\376 line\nstdout line two\n");
  EXPECT_EQ(read_all(*child.value().stderr_pipe), "stderr line\n");
  EXPECT_EQ(child.value().handle.wait_for(5s).value(), true);
  // wait_for did not use up the exit status: wait can still collect it.
  EXPECT_EQ(child.value().handle.wait().value().code, 3);
}

TEST(ProcessTest, ChildGetsOnlyTheStandardStreams) {
  test::TempDir t;
  // A descriptor without close-on-exec, as a library might leave one, at a number ls never uses.
  int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  // F_DUPFD takes the lowest free number from 50 up and leaves close-on-exec unset on the copy.
  int leaked = ::fcntl(dir, F_DUPFD, 50);
  ::close(dir);
  ASSERT_GE(leaked, 50);
  fs::path script = t.path() / "fds.sh";
  test::write_file(script, "#!/bin/sh\nls /proc/self/fd > \"$PWD/fds.txt\"\n");
  // The leaked descriptor stays open until start returns, otherwise the child would have nothing
  // to inherit.
  auto child = system_process_launcher().start({script, {}, t.path(), false});
  ::close(leaked);
  ASSERT_TRUE(child) << child.error();
  EXPECT_EQ(child.value().handle.wait().value().code, 0);
  std::set<std::string> fds;
  std::istringstream in(test::read_file(t.path() / "fds.txt"));
  for (std::string line; std::getline(in, line);) fds.insert(line);
  // Not compared as an exact set, since ls itself holds a descriptor on the folder it lists.
  EXPECT_TRUE(fds.count("0") && fds.count("1") && fds.count("2"));
  EXPECT_FALSE(fds.count(std::to_string(leaked)));
}

TEST(ProcessTest, TerminateKillsAndDuplicatesOutliveTheOriginal) {
  test::TempDir t;
  auto child = system_process_launcher().start({test::stand_in_java(), {}, t.path(), false});
  ASSERT_TRUE(child) << child.error();
  auto dup = child.value().handle.duplicate();
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup.value().pid(), child.value().id());
  test::recorded_lines(t.path());

  ProcessHandle original = std::move(child.value().handle);
  // From here only the duplicate refers to the child, so the calls below cannot lean on the
  // original.
  original.close();
  ASSERT_TRUE(dup.value().terminate(1));
  EXPECT_TRUE(dup.value().wait_for(5s).value());
  // Still collectable: killed by a signal, so there is no exit code.
  EXPECT_EQ(dup.value().wait().value().code, std::nullopt);
  // After it was collected the handle still names that process, never a new one with its pid.
  EXPECT_FALSE(dup.value().terminate(1));
  EXPECT_TRUE(dup.value().wait_for(0ms).value());
}

TEST(ProcessTest, StartFailuresAndSearchPath) {
  test::TempDir t;
  auto missing = system_process_launcher().start({t.path() / "no-such-java", {}, t.path(), false});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
  // The program exists here, but its working folder does not, and that also has to fail in start.
  auto bad_dir = system_process_launcher().start({test::stand_in_java(), {}, t.path() / "gone", false});
  EXPECT_FALSE(bad_dir);

  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  test::EnvGuard env("PATH", test::stand_in_java().parent_path().string() + ":" + path);
  auto found = system_process_launcher().start({"java", {"x"}, t.path(), true});
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(found.value().stdout_pipe);  // inherited streams: nothing to read here
  EXPECT_EQ(test::recorded_lines(t.path()).back(), "arg=x");
  test::let_game_exit(t.path(), 0);
  EXPECT_EQ(found.value().handle.wait().value().code, 0);
}

}  // namespace
}  // namespace hv::platform
