// config.json's writer on Windows, through the settings' own entry points.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>

#include "config/settings.hpp"
#include "platform/windows/handle.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;
using test::read_text;

TEST(WindowsSettingsFiles, ConfigIsWrittenThroughItsTemporaryFile) {
  test::WinTempDir dir;
  const auto config = dir.path() / "Halvane" / "config.json";
  EXPECT_EQ(atomic_temp_path(config), dir.path() / "Halvane" /
                                          ("config.json." + std::to_string(::GetCurrentProcessId()) + ".tmp"));
  auto written = write_file_atomic(config, "{\n  \"ramAllocation\": 8\n}");
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(read_text(config), "{\n  \"ramAllocation\": 8\n}");
  EXPECT_FALSE(fs::exists(atomic_temp_path(config)));
}

// Another program holds config.json open without sharing deletion: the one rename fails, the
// old content stays and the temporary file is gone.
TEST(WindowsSettingsFiles, AHeldConfigKeepsItsContent) {
  test::WinTempDir dir;
  const auto config = dir.path() / "config.json";
  std::ofstream(config, std::ios::binary) << "{}";
  platform::windows::Handle held(::CreateFileW(config.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held.valid());
  auto written = write_file_atomic(config, "{\"debugMode\": true}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().category(), std::system_category());
  held.reset();
  EXPECT_EQ(read_text(config), "{}");
  EXPECT_FALSE(fs::exists(atomic_temp_path(config)));
}

}  // namespace
}  // namespace hv
