/*
 * Runs a real child program through start_executable and checks both outcomes, a start that works
 * and the system error for a path that holds no file. The child learns from an environment
 * variable where to leave its mark, so the test finds out from that file that the program ran and
 * what it was given.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/windows/files.hpp"
#include "support/temp_dir.hpp"
#include "updater/bootstrap.hpp"

namespace hv::updater {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(WindowsStartExecutable, StartsTheProgramWithoutArguments) {
  test::WinTempDir dir;
  std::error_code ec;
  const auto child = platform::windows::current_executable(ec)->parent_path() / HALVANE_WINDOWS_CHILD;
  // The installed copy lives in a folder with a space in its name.
  const auto installed = dir.path() / "Halvane" / "bin" / "Halvane Launcher.exe";
  fs::create_directories(installed.parent_path());
  ASSERT_FALSE(platform::windows::copy_file_replacing(child, installed));
  const auto marker = dir.path() / "started.txt";
  // Set before the start, because a process receives its environment when it is created.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"HALVANE_CHILD_MARKER", marker.c_str()));

  auto started = start_executable(installed);
  ASSERT_TRUE(started) << started.error().message();
  std::string text;
  // At most 250 tries 20 ms apart, about 5 seconds. A mark that is absent or still empty reads as
  // empty text and leads to another try.
  for (int i = 0; i < 250 && text.empty(); ++i) {  // not waited for by the call: look for its mark
    std::this_thread::sleep_for(20ms);
    std::ifstream in(marker);
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  }
  ::SetEnvironmentVariableW(L"HALVANE_CHILD_MARKER", nullptr);
  EXPECT_EQ(text, "1");  // argv holds the program's name alone
}

TEST(WindowsStartExecutable, AMissingProgramFailsWithTheSystemError) {
  test::WinTempDir dir;
  // With the folder in place the system reports a missing file (2) and not a missing path (3).
  fs::create_directories(dir.path() / "bin");
  auto started = start_executable(dir.path() / "bin" / "Halvane Launcher.exe");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().value(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(started.error().category(), std::system_category());
}

}  // namespace
}  // namespace hv::updater
