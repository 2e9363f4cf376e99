// The shell's failures come back as the system's text. Success would start a browser or a file
// manager, which a headless test run has no use for; links and folders that do open are covered
// on the desktop build.
#include "platform/shell_opener.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace hv::platform {
namespace {

TEST(WindowsShellOpener, AMissingFolderFailsWithTheSystemText) {
  test::WinTempDir dir;
  auto result = system_shell_opener().open_folder(dir.path() / "gone");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
}

TEST(WindowsShellOpener, ALinkWithoutAHandlerFailsWithTheSystemText) {
  auto result = system_shell_opener().open_url("halvane-no-such-scheme:nothing");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
}

}  // namespace
}  // namespace hv::platform
