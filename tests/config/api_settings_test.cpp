/*
 * Runs read_api_settings against a settings.json in a temporary application folder while a capture
 * records the log. A missing or well-formed file gives a result with no log event, and refused
 * content gives an empty api_base plus a warning. A path that cannot be read at all gives an Io
 * error instead.
 */
#include <gtest/gtest.h>

#include "config/settings.hpp"
#include "core/logging/capture.hpp"
#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kUnreadable = "config: settings.json is unreadable, using defaults";

TEST(ApiSettingsTest, ReadsApiBaseOrNone) {
  test::TempAppData app;
  log::Capture cap;
  const auto file = app.app_dir() / "settings.json";
  {
    auto s = read_api_settings();  // missing file
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s->api_base);
  }
  struct Case {
    std::string text;
    std::optional<std::string> api_base;
  };
  // The array form fills api_base by position, so one element reads like the keyed form. Other
  // keys are ignored, which is why "apiBase" ends as no value and not as a warning.
  const Case cases[] = {
      {R"({"api_base":"http://127.0.0.1:9"})", "http://127.0.0.1:9"},
      {"\xEF\xBB\xBF{\"api_base\":\"https://x\"}", "https://x"},
      {R"({"api_base":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"apiBase":"https://camel"})", std::nullopt},  // only "api_base" is recognised
      {R"(["https://arr"])", "https://arr"},
      {R"({"api_base":"a","other":1})", "a"},
  };
  for (const auto& c : cases) {
    test::write_file(file, c.text);
    auto s = read_api_settings();
    ASSERT_TRUE(s.ok()) << c.text;
    EXPECT_EQ(s->api_base, c.api_base) << c.text;
  }
  EXPECT_TRUE(cap.events().empty());
}

TEST(ApiSettingsTest, UnreadableJsonWarnsOnEveryReadAndStaysInPlace) {
  test::TempAppData app;
  log::Capture cap;
  const auto file = app.app_dir() / "settings.json";
  // The array form needs exactly one element: "[]" and two elements are refused here, while one
  // passes above.
  const std::string bad[] = {"not json", "", R"({"api_base":1})", R"({"api_base":"a","api_base":"b"})", "[]",
                             R"(["a","b"])", "null"};
  for (const auto& text : bad) {
    cap.clear();
    test::write_file(file, text);
    // The second read shows that the warning is repeated, not given once per process; clearing the
    // capture for each text keeps the count at 2.
    for (int i = 0; i < 2; ++i) {
      auto s = read_api_settings();
      ASSERT_TRUE(s.ok()) << text;
      EXPECT_FALSE(s->api_base) << text;
    }
    EXPECT_EQ(cap.count(kUnreadable), 2u) << text;
    auto e = cap.find(kUnreadable);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->level, log::Level::Warn);
    EXPECT_EQ(e->target, "halvane_lib::config::settings");
    EXPECT_TRUE(log::field(*e, "error"));
    EXPECT_EQ(test::read_file(file), text);
  }
  EXPECT_FALSE(fs::exists(app.app_dir() / "settings.json.broken"));
}

TEST(ApiSettingsTest, FileThatCannotBeReadIsAnIoError) {
  test::TempAppData app;
  log::Capture cap;
  // A folder at the file's path lets the read itself fail with EISDIR.
  fs::create_directories(app.app_dir() / "settings.json");
  auto s = read_api_settings();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), LauncherError::Kind::Io);
  EXPECT_EQ(s.error().display(), "Не удалось прочитать или записать файл");
  auto e = cap.find("config: settings.json could not be read");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->level, log::Level::Warn);
  EXPECT_EQ(log::field(*e, "error"), std::error_code(EISDIR, std::generic_category()).message());
}

}  // namespace
}  // namespace hv
