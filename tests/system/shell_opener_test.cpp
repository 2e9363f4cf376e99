// The desktop opener for real: a handler registered for https and for folders in a private
// XDG data and config folder records what it was asked to open.
#include "platform/shell_opener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

// The handler runs as a process of its own and may write after the open call has returned, so the
// file is polled: up to 100 rounds of 50 ms, about five seconds. Newlines are counted, so a line
// still being written does not count. On a timeout the text so far is returned, for the caller's
// assertions to show.
std::string wait_for_lines(const fs::path& file, size_t lines) {
  for (int i = 0; i < 100; ++i) {
    auto text = test::read_file(file);
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return test::read_file(file);
}

TEST(ShellOpenerTest, HandsLinksAndFoldersToTheDesktopDefaultHandler) {
  test::TempDir dir;
  const auto out = dir.path() / "opened.txt";
  const auto script = dir.path() / "recorder.sh";
  // Appends its first argument as one line, so both opens end up in the same file.
  test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + out.string() + "'\n");
  // The desktop entry runs the script directly, which needs the execute bit.
  fs::permissions(script, fs::perms::owner_all);
  test::write_file(dir.path() / "data" / "applications" / "halvane-recorder.desktop",
                   "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + script.string() +
                       " %u\nMimeType=x-scheme-handler/https;inode/directory;\n");
  test::write_file(dir.path() / "config" / "mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/https=halvane-recorder.desktop\n"
                   "inode/directory=halvane-recorder.desktop\n");
  // The user and system search paths all point into the temporary folder, so handlers installed on
  // this machine are not picked up.
  test::EnvGuard data("XDG_DATA_HOME", (dir.path() / "data").string());
  test::EnvGuard dirs("XDG_DATA_DIRS", (dir.path() / "data").string());
  test::EnvGuard config("XDG_CONFIG_HOME", (dir.path() / "config").string());
  test::EnvGuard config_dirs("XDG_CONFIG_DIRS", (dir.path() / "config").string());
  // Without a desktop name, no desktop-specific association list takes part.
  test::EnvGuard desktop("XDG_CURRENT_DESKTOP", std::nullopt);

  auto& opener = platform::system_shell_opener();
  auto r = opener.open_url("https://halvane.net/news?id=1");
  ASSERT_TRUE(r.ok()) << r.error();
  // The space shows that the path arrives whole, as one argument.
  const auto folder = dir.path() / "some folder";
  fs::create_directories(folder);
  auto f = opener.open_folder(folder);
  ASSERT_TRUE(f.ok()) << f.error();
  auto text = wait_for_lines(out, 2);
  EXPECT_NE(text.find("https://halvane.net/news?id=1\n"), std::string::npos) << text;
  // A local folder reaches the handler as its path.
  EXPECT_NE(text.find((dir.path() / "some folder").string() + "\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace hv
