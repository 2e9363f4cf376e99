/*
 * Checks which links count as links to the site, and what the open commands hand to the desktop or
 * report when they fail. The URL check is tested alone against two tables. The commands then run
 * against a recording opener, so nothing is really opened and the tests can see whether the opener
 * was reached. The folder tests work in a temporary application data folder and plant a config
 * file, a regular file or a directory there to steer the command into one outcome. Error texts are
 * compared whole, so their prefixes are part of what is pinned.
 */
#include "system/links.hpp"

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "support/env.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

// Records what would be opened; fails when told to.
class RecordingOpener : public platform::ShellOpener {
 public:
  // The call is recorded before the failure is looked at, so a failed open still shows up in the
  // list. An empty list therefore proves that the opener was not reached at all.
  Result<void, std::string> open_url(const std::string& url) override {
    urls.push_back(url);
    if (failure) return fail(*failure);
    return {};
  }
  Result<void, std::string> open_folder(const fs::path& folder) override {
    folders.push_back(folder);
    if (failure) return fail(*failure);
    return {};
  }
  std::vector<std::string> urls;
  std::vector<fs::path> folders;
  // Unset means success. Once set, it applies to links and folders alike on every later call, and
  // its text is returned as the error.
  std::optional<std::string> failure;
};

// Comes from the build configuration, so the tables below follow the configured domain. The
// expected lower-case URLs further down need it to be in lower case.
const std::string kDomain(build::SITE_DOMAIN);
constexpr std::string_view kRefused = "Лаунчер открывает только ссылки на сайт Halvane";

// Works on a copy, so kDomain stays as it is. The cast to unsigned char is needed because
// std::toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(SiteUrlTest, AcceptsHttpsLinksOfTheSiteAndItsSubdomains) {
  const std::string good[] = {
      "https://" + kDomain,
      "https://" + kDomain + "/",
      "https://" + kDomain + "/news/1?x=1#top",
      "https://www." + kDomain + "/shop",
      "https://a.b." + kDomain,
      "https://" + upper(kDomain) + "/Path",
      "https://Forum." + upper(kDomain),
      "HTTPS://" + kDomain,
      "https://user@" + kDomain + "/",
      "https://user:secret@" + kDomain + ":8443/x",
      "https://" + kDomain + ":443",
      "https:///" + kDomain + "/x",  // extra slashes after a special scheme are ignored
      "https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80." + kDomain + "/",  // a non-ASCII sub-domain
  };
  for (const auto& u : good) EXPECT_TRUE(is_site_url(u)) << u;
}

TEST(SiteUrlTest, RefusesEverythingElse) {
  const std::string bad[] = {
      "http://" + kDomain,
      "http://www." + kDomain,
      "ftp://" + kDomain,
      "wss://" + kDomain,
      "https://" + kDomain + ".evil.example",    // a further label after the domain
      "https://" + kDomain + "x",                // a longer top label
      "https://evil" + kDomain,                  // a longer name without the dot
      "https://x-" + kDomain,
      "https://" + kDomain + "./",               // a trailing dot is another host
      "file:///" + kDomain,
      "file://" + kDomain + "/etc/passwd",
      "https://",                                // no host
      "https:///",
      "mailto:info@" + kDomain,
      "javascript:alert(1)//" + kDomain,
      "not a url at all",
      kDomain,
      "//" + kDomain + "/x",
      "",
      "https://" + kDomain + "@evil.example/",   // the domain as a user name
      "https://evil.example\\@" + kDomain + "/",  // browsers read the backslash as a slash
      "https://evil.example\t@" + kDomain + "/",
      "https://evil.example\n." + kDomain,
      "https://evil.example%2F." + kDomain,
      "https://evil.example%2F@" + kDomain + "x",
      "https://[::1]/",
      "https://127.0.0.1/",
  };
  for (const auto& u : bad) EXPECT_FALSE(is_site_url(u)) << u;
}

TEST(OpenUrlTest, OpensSiteLinksAndRefusesOthersWithoutOpening) {
  RecordingOpener opener;
  ASSERT_TRUE(open_url_command("https://WWW." + upper(kDomain) + "/a?b=1", opener).ok());
  ASSERT_TRUE(open_url_command("https://" + kDomain, opener).ok());
  // The opener receives the normalised URL, not the typed text: scheme and host in lower case and
  // an empty path turned into "/", while "/a?b=1" is kept.
  EXPECT_EQ(opener.urls, (std::vector<std::string>{"https://www." + kDomain + "/a?b=1", "https://" + kDomain + "/"}));

  // Forget the two accepted links, so the emptiness check after the loop speaks only of the
  // refused ones.
  opener.urls.clear();
  for (const std::string& u : std::vector<std::string>{"http://" + kDomain, "garbage", "https://evil.example"}) {
    auto r = open_url_command(u, opener);
    ASSERT_FALSE(r.ok()) << u;
    EXPECT_EQ(r.error(), kRefused);
  }
  EXPECT_TRUE(opener.urls.empty());

  // The link is a good one, so the error can only come from the opener; its text must follow the
  // command's own prefix.
  opener.failure = "No application is registered";
  auto r = open_url_command("https://" + kDomain, opener);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Ошибка при открытии ссылки: No application is registered");
}

TEST(OpenLogsFolderTest, RecreatesADeletedFolderAndOpensIt) {
  test::TempAppData app;
  RecordingOpener opener;
  ASSERT_TRUE(open_logs_folder_command(opener).ok());
  EXPECT_TRUE(fs::is_directory(app.app_dir() / "logs"));
  // Deleting the folder between two calls shows that it is created on each call, not once at
  // start.
  fs::remove_all(app.app_dir() / "logs");
  ASSERT_TRUE(open_logs_folder_command(opener).ok());
  EXPECT_TRUE(fs::is_directory(app.app_dir() / "logs"));
  EXPECT_EQ(opener.folders, (std::vector<fs::path>{app.app_dir() / "logs", app.app_dir() / "logs"}));

  // The folder exists by now, so this is the opener's failure, which has a different prefix from a
  // failed creation.
  opener.failure = "no file manager";
  auto r = open_logs_folder_command(opener);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Ошибка при открытии папки логов: no file manager");
}

TEST(OpenLogsFolderTest, FolderThatCannotBeCreatedIsNotOpened) {
  test::TempAppData app;
  // A regular file in place of the parent makes creating "logs" fail even for root, whom
  // permission bits would not stop.
  test::write_file(app.app_dir(), "a file where the folder must be");
  RecordingOpener opener;
  auto r = open_logs_folder_command(opener);
  ASSERT_FALSE(r.ok());
  std::error_code ec;
  // Repeats the failing operation to get the platform's own error text instead of hard-coding it.
  // The assertion on ec proves that the set-up really blocks the folder.
  fs::create_directories(app.app_dir() / "logs", ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(r.error(), "Не удалось создать папку логов: " + ec.message());
  EXPECT_TRUE(opener.folders.empty());
}

TEST(OpenGameFolderTest, CreatesTheWholeGamePathAndOpensIt) {
  test::TempAppData app;
  RecordingOpener opener;
  // The default game folder is the application data folder itself.
  ASSERT_TRUE(open_game_folder_command(opener).ok());
  EXPECT_TRUE(fs::is_directory(app.app_dir()));
  // Opening the folder must not write a settings file as a side effect.
  EXPECT_FALSE(fs::exists(app.app_dir() / "config.json"));

  // None of the three levels exists yet, so the command has to create parents too.
  const auto deep = app.root() / "Games" / "New" / "Deep";
  // The path goes into the JSON unescaped, which works only while it holds no quotes or
  // backslashes.
  test::write_file(app.app_dir() / "config.json", R"({"gamePath":")" + deep.string() + R"("})");
  ASSERT_TRUE(open_game_folder_command(opener).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(opener.folders, (std::vector<fs::path>{app.app_dir(), deep}));

  opener.failure = "boom";
  auto r = open_game_folder_command(opener);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Ошибка при открытии папки: boom");
}

TEST(OpenGameFolderTest, FailuresCarryTheSystemText) {
  test::TempAppData app;
  RecordingOpener opener;
  // A game path below a regular file cannot be created, like one on a missing drive.
  test::write_file(app.root() / "plain-file", "x");
  const auto impossible = app.root() / "plain-file" / "Games";
  test::write_file(app.app_dir() / "config.json", R"({"gamePath":")" + impossible.string() + R"("})");
  auto r = open_game_folder_command(opener);
  ASSERT_FALSE(r.ok());
  std::error_code ec;
  fs::create_directories(impossible, ec);
  ASSERT_TRUE(ec);
  EXPECT_EQ(r.error(), "Не удалось создать папку с игрой: " + ec.message());

  // An empty game path: nothing to create, and nothing there to open.
  test::write_file(app.app_dir() / "config.json", R"({"gamePath":""})");
  r = open_game_folder_command(opener);
  ASSERT_FALSE(r.ok());
  // The opener is not set to fail here, so the "no such file" text has to come from the command's
  // own check.
  EXPECT_EQ(r.error(), "Ошибка при открытии папки: " + std::error_code(ENOENT, std::generic_category()).message());

  // Settings that cannot be read.
  fs::remove(app.app_dir() / "config.json");
  // A directory under the settings file's name exists but cannot be read as a file. The regular
  // file had to be removed first, or the directory could not be created.
  fs::create_directories(app.app_dir() / "config.json");
  r = open_game_folder_command(opener);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось прочитать настройки");
  // The list was not cleared in between, so this covers all three failures above.
  EXPECT_TRUE(opener.folders.empty());
}

}  // namespace
}  // namespace hv
