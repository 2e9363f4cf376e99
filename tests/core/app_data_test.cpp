#include "core/app_data.hpp"

#include <gtest/gtest.h>

#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

TEST(AppDataDirTest, FollowsAppdataThenTheUsersDataFolderThenFallsBack) {
  using Env = std::optional<std::string>;
  struct Case {
    Env appdata, xdg, home;
    std::optional<fs::path> base;  // nothing: no base, the relative fallback
  };
  const Case cases[] = {
      // APPDATA wins whenever it is set, used unchanged (no trimming, empty included).
      {"/tmp/some where ", "/xdg", "/home/u", fs::path("/tmp/some where ")},
      {"", "/xdg", "/home/u", fs::path("")},
      // Unset or not valid UTF-8: the user's data folder.
      {std::nullopt, "/xdg/data", "/home/u", fs::path("/xdg/data")},
      {std::string("/tmp/bad\xff"), "/xdg/data", "/home/u", fs::path("/xdg/data")},
      // XDG_DATA_HOME only when absolute.
      {std::nullopt, "relative/data", "/home/u", fs::path("/home/u/.local/share")},
      {std::nullopt, "", "/home/u", fs::path("/home/u/.local/share")},
      {std::nullopt, std::string("/xdg\xff"), "/home/u", fs::path("/home/u/.local/share")},
      {std::nullopt, std::nullopt, "/home/u", fs::path("/home/u/.local/share")},
      // Without a usable HOME either: the relative fallback.
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "relative/data", "", std::nullopt},
      {std::nullopt, std::nullopt, "home/u", std::nullopt},
      {std::nullopt, std::nullopt, std::string("/home/\xff"), std::nullopt},
  };
  for (const auto& c : cases) {
    test::EnvGuard a("APPDATA", c.appdata), x("XDG_DATA_HOME", c.xdg), h("HOME", c.home);
    const std::string label = c.appdata.value_or("-") + " | " + c.xdg.value_or("-") + " | " + c.home.value_or("-");
    EXPECT_EQ(app_data_base(), c.base) << label;
    EXPECT_EQ(app_data_dir(), c.base ? *c.base / "Halvane" : fs::path("./.config") / "Halvane") << label;
  }
  // APPDATA set to the empty text: the relative folder "Halvane".
  test::EnvGuard a("APPDATA", "");
  EXPECT_EQ(app_data_dir(), fs::path("Halvane"));
}

// Once the start folder is fixed, every relative form is taken from it, whatever the current
// folder has become since; an absolute folder is left as it is.
TEST(AppDataDirTest, RelativeFoldersAreTakenFromTheStartFolder) {
  test::TempDir start, elsewhere;
  const auto old = fs::current_path();
  fs::current_path(start.path());
  fix_start_folder();
  fs::current_path(elsewhere.path());
  using Env = std::optional<std::string>;
  struct Case {
    Env appdata, home;
    fs::path dir;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, start.path() / ".config" / "Halvane"},
      {std::nullopt, "relative/home", start.path() / ".config" / "Halvane"},
      {"", std::nullopt, start.path() / "Halvane"},
      {"data", std::nullopt, start.path() / "data" / "Halvane"},
      {"/abs/data", std::nullopt, fs::path("/abs/data/Halvane")},
      {std::nullopt, "/home/u", fs::path("/home/u/.local/share/Halvane")},
  };
  for (const auto& c : cases) {
    test::EnvGuard a("APPDATA", c.appdata), x("XDG_DATA_HOME", std::nullopt), h("HOME", c.home);
    EXPECT_EQ(app_data_dir(), c.dir) << c.appdata.value_or("-") << " | " << c.home.value_or("-");
  }
  set_start_folder({});
  fs::current_path(old);
}

TEST(AppDataDirTest, UserProfileIsUserprofileThenHome) {
  using Env = std::optional<std::string>;
  struct Case {
    Env userprofile, home;
    std::optional<fs::path> profile;
  };
  const Case cases[] = {
      {"/profiles/u", "/home/u", fs::path("/profiles/u")},
      {std::nullopt, "/home/u", fs::path("/home/u")},
      {std::string("/profiles/\xff"), "/home/u", fs::path("/home/u")},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    test::EnvGuard p("USERPROFILE", c.userprofile), h("HOME", c.home);
    EXPECT_EQ(user_profile_dir(), c.profile) << c.userprofile.value_or("-") << " | " << c.home.value_or("-");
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
