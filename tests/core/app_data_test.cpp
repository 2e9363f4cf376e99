#include "core/app_data.hpp"

#include <gtest/gtest.h>

#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

TEST(AppDataDirTest, FollowsAppdataOrFallsBack) {
  {
    test::EnvGuard g("APPDATA", "/tmp/some where ");  // used unchanged, no trimming
    EXPECT_EQ(app_data_dir(), fs::path("/tmp/some where ") / "Halvane");
  }
  {
    test::EnvGuard g("APPDATA", std::nullopt);
    EXPECT_EQ(app_data_dir(), fs::path("./.config") / "Halvane");
  }
  {
    test::EnvGuard g("APPDATA", "");
    EXPECT_EQ(app_data_dir(), fs::path("Halvane"));
  }
  {
    test::EnvGuard g("APPDATA", std::string("/tmp/bad\xff"));
    EXPECT_EQ(app_data_dir(), fs::path("./.config") / "Halvane");
  }
}

TEST(AppDataDirTest, ComputedAnewEachCallAndNotCreated) {
  test::TempDir a, b;
  {
    test::EnvGuard g("APPDATA", a.path().string());
    EXPECT_EQ(app_data_dir(), a.path() / "Halvane");
  }
  {
    test::EnvGuard g("APPDATA", b.path().string());
    EXPECT_EQ(app_data_dir(), b.path() / "Halvane");
  }
  EXPECT_FALSE(fs::exists(a.path() / "Halvane"));
  EXPECT_EQ(LAUNCHER_VERSION, "2.2.0");
}

TEST(Utf8Test, Validation) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("Играет"));
  EXPECT_FALSE(is_valid_utf8("\xff"));
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));      // cut short
}

}  // namespace
}  // namespace hv
