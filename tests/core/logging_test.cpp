/*
 * Tests logging from the single line up to the full setup. The first tests cover pure pieces: line
 * layout, quoting, filter rules and the colour switch. The later ones write real files in
 * temporary folders, with times made by at() or a clock handed to init_logging, and read them back
 * after a flush or shutdown. Environment variables that steer the logger are set through guards
 * before init_logging runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "core/logging/capture.hpp"
#include "core/logging/daily_file.hpp"
#include "core/logging/filter.hpp"
#include "core/logging/line_format.hpp"
#include "core/logging/log.hpp"
#include "core/logging/setup.hpp"
#include "support/env.hpp"

namespace hv::log {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

// Builds a UTC time point from calendar parts; the last argument is in microseconds, so 42 prints
// as .000042.
system_clock::time_point at(int y, unsigned m, unsigned d, int h, int min, int s, int us) {
  using std::chrono::day;
  sys_days date = year{y} / month{m} / day{d};
  return date + hours{h} + minutes{min} + seconds{s} + microseconds{us};
}

TEST(LogLineTest, LayoutWithAndWithoutTarget) {
  // f() quotes and escapes strings but leaves numbers and paths bare, while display() writes its
  // text without quotes, spaces included. The second argument of format_line switches the target
  // on, the third the colours.
  Event e{at(2026, 3, 1, 9, 5, 7, 42), Level::Info, "halvane_lib::pipeline::download", "download: plan ready",
          {f("server", "Emberwild \"one\""), f("count", 12), f("path", fs::path("/g/updates")), display("status", "404 Not Found")}};
  EXPECT_EQ(format_line(e, true, false),
            "2026-03-01T09:05:07.000042Z  INFO halvane_lib::pipeline::download: download: plan ready "
            "server=\"Emberwild \\\"one\\\"\" count=12 path=/g/updates status=404 Not Found");
  EXPECT_EQ(format_line(e, false, false),
            "2026-03-01T09:05:07.000042Z  INFO download: plan ready server=\"Emberwild \\\"one\\\"\" count=12 "
            "path=/g/updates status=404 Not Found");
  e.level = Level::Error;
  e.fields.clear();
  EXPECT_EQ(format_line(e, false, false), "2026-03-01T09:05:07.000042Z ERROR download: plan ready");
  e.level = Level::Warn;
  // The time stamp takes 27 characters, so the level starts at offset 27. Levels are padded on the
  // left to five characters: a separating space, " WARN" and a space make the seven compared here,
  // whereas ERROR fills the width.
  EXPECT_EQ(format_line(e, false, false).substr(27, 7), "  WARN ");
  auto coloured = format_line(e, false, true);
  EXPECT_NE(coloured.find("\x1b["), std::string::npos);
}

TEST(LogLineTest, QuotesEscapeControlCharacters) {
  // Newline and tab get their short escapes; other control characters are written as a hexadecimal
  // code in braces, without leading zeros.
  EXPECT_EQ(quote_text("a\\b\n\t\x01"), "\"a\\\\b\\n\\t\\u{1}\"");
  // Letters outside ASCII pass through unescaped.
  EXPECT_EQ(quote_text("Играет"), "\"Играет\"");
}

TEST(LogFilterTest, ParsesDefaultsAndTargets) {
  auto f = Filter::parse("warn,halvane_lib::pipeline=debug");
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->allows(Level::Info, "halvane_lib"));
  EXPECT_TRUE(f->allows(Level::Warn, "halvane_lib"));
  // A rule for a module also covers the modules below it and overrides the default level, here
  // warn.
  EXPECT_TRUE(f->allows(Level::Debug, "halvane_lib::pipeline::download"));
  EXPECT_FALSE(f->allows(Level::Debug, "halvane_lib::pipelines"));  // not a module below
  // The default level may stand after the target rules as well as before them.
  EXPECT_TRUE(Filter::parse("halvane_lib::auth=off,info")->allows(Level::Info, "game_stdout"));
  EXPECT_FALSE(Filter::parse("halvane_lib::auth=off,info")->allows(Level::Error, "halvane_lib::auth"));
  // One bad part makes the whole text unusable: "warn,=debug" is refused although "warn" alone is
  // fine.
  for (const char* bad : {"", "a=loud", "=info", "x y=info", "warn,=debug"}) EXPECT_FALSE(Filter::parse(bad)) << bad;
  // A value that does not parse leaves from_env at the info level instead of failing.
  test::EnvGuard g("HALVANE_LOG", "nonsense=");
  EXPECT_TRUE(Filter::from_env().allows(Level::Info, "x"));
  EXPECT_FALSE(Filter::from_env().allows(Level::Debug, "x"));
}

// Colours go off only for a value that is both non-empty and valid UTF-8. The bytes C0 80 encode
// U+0000 in two bytes where one is enough, which UTF-8 forbids.
TEST(LogColourTest, NoColorRule) {
  struct Case {
    std::optional<std::string> value;
    bool colour;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"", true},
      {"1", false},
      {"да", false},                      // any valid UTF-8 text counts
      {std::string("\xff"), true},       // not UTF-8: colours stay on
      {std::string("1\xc0\x80"), true},  // an overlong form is not UTF-8 either
  };
  for (const auto& c : cases) {
    test::EnvGuard g("NO_COLOR", c.value);
    EXPECT_EQ(colour_enabled(), c.colour) << c.value.value_or("(unset)");
  }
}

std::vector<std::string> log_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory order is unspecified. Sorting by name also puts the logs in order of date, because
  // the dates are written year first with fixed widths.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DailyFileTest, MidnightStartsANewFile) {
  test::TempDir dir;
  // The logger's clock captures this variable by reference, so assigning to it later moves the
  // logger's time.
  auto clock_now = at(2026, 3, 1, 23, 59, 59, 999000);
  {
    // With the variable unset the default level applies, which lets the info lines below through.
    test::EnvGuard g("HALVANE_LOG", std::nullopt);
    ASSERT_TRUE(init_logging({dir.path(), nullptr, [&] { return clock_now; }}));
    info("halvane_lib", "before midnight");
    // One microsecond past midnight UTC, the earliest line the new day's file could hold at this
    // precision.
    clock_now = at(2026, 3, 2, 0, 0, 0, 1);
    info("halvane_lib", "after midnight");
    // Ends logging before the files are read, so that the lines are in them.
    shutdown_logging();
  }
  EXPECT_EQ(log_files(dir.path()), (std::vector<std::string>{"launcher.log.2026-03-01", "launcher.log.2026-03-02"}));
  auto day1 = test::read_file(dir.path() / "launcher.log.2026-03-01");
  auto day2 = test::read_file(dir.path() / "launcher.log.2026-03-02");
  EXPECT_NE(day1.find("before midnight"), std::string::npos);
  EXPECT_EQ(day1.find("after midnight"), std::string::npos);
  // Comparing the whole file shows that nothing but this line went into the new day's file.
  EXPECT_EQ(day2, "2026-03-02T00:00:00.000001Z  INFO halvane_lib: after midnight\n");
}

TEST(DailyFileTest, EighthDayLeavesSeven) {
  test::TempDir dir;
  DailyFile file(dir.path(), "launcher.log", 7);
  test::write_file(dir.path() / "unrelated.txt", "keep");
  // Eight days with a limit of seven: opening the file for 8 May has to push out the one for 1
  // May.
  for (unsigned d = 1; d <= 8; ++d) file.write_line(at(2026, 5, d, 12, 0, 0, 0), "line");
  file.flush();
  auto names = log_files(dir.path());
  ASSERT_EQ(names.size(), 8u);  // 7 logs + unrelated.txt
  EXPECT_EQ(names.front(), "launcher.log.2026-05-02");
  EXPECT_EQ(names[6], "launcher.log.2026-05-08");
  EXPECT_EQ(names.back(), "unrelated.txt");
}

// A link at the day's file name is not followed: the file it names stays as it was, and the
// day's lines are not written through it.
TEST(DailyFileTest, ALinkAtTheDaysNameIsNotFollowed) {
  test::TempDir dir, other;
  const auto target = other.path() / "precious.txt";
  test::write_file(target, "keep");
  // The link is in place before the first open of that day, so the logger meets it as an existing
  // file name.
  fs::create_symlink(target, dir.path() / "launcher.log.2026-05-01");
  DailyFile file(dir.path(), "launcher.log", 7);
  EXPECT_EQ(file.open(at(2026, 5, 1, 12, 0, 0, 0)), std::errc::too_many_symbolic_link_levels);
  // Writing after the failed open must be harmless: the line goes nowhere near the link's target.
  file.write_line(at(2026, 5, 1, 12, 0, 0, 0), "line");
  file.flush();
  EXPECT_EQ(test::read_file(target), "keep");
  // The next day's file is an ordinary one again.
  file.write_line(at(2026, 5, 2, 12, 0, 0, 0), "next day");
  file.flush();
  EXPECT_EQ(test::read_file(dir.path() / "launcher.log.2026-05-02"), "next day\n");
}

TEST(LoggingSetupTest, UnusableLogsFolderFallsBackToStdout) {
  test::TempDir dir;
  // A regular file at this path keeps the folder from being created, even when the tests run as
  // root, where permission bits would not stop it.
  test::write_file(dir.path() / "logs", "a regular file where the folder must be");
  std::FILE* out = std::tmpfile();
  {
    // The pattern below has no room for colour codes, so they are switched off.
    test::EnvGuard g("NO_COLOR", "1");
    test::EnvGuard g2("HALVANE_LOG", std::nullopt);
    // Setup still reports success when the file cannot be used, because the stream takes over.
    ASSERT_TRUE(init_logging({dir.path() / "logs", out, {}}));
    info("halvane_lib", "launcher: starting up", {f("version", "2.2.0")});
    shutdown_logging();
  }
  std::rewind(out);
  char buf[4096] = {};
  std::string text(buf, std::fread(buf, 1, sizeof buf - 1, out));
  std::fclose(out);
  // regex_match needs the whole text to fit, so exactly two lines may be present: the warning,
  // then the info line. Neither shows its target, unlike lines in the daily file.
  std::regex warn_line(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  WARN logging: file logging unavailable, writing to stdout only error=.+\n)"
                       R"(\S+  INFO launcher: starting up version="2.2.0"\n$)");
  EXPECT_TRUE(std::regex_match(text, warn_line)) << text;
}

TEST(LoggingSetupTest, WarnFilterHidesInfoLines) {
  test::TempDir dir;
  {
    test::EnvGuard g("HALVANE_LOG", "warn");
    ASSERT_TRUE(init_logging({dir.path(), nullptr, {}}));
    info("halvane_lib", "launcher: starting up");
    warn("halvane_lib", "kept");
    shutdown_logging();
  }
  auto names = log_files(dir.path());
  // Stops here if there is no file, as names[0] is read next.
  ASSERT_EQ(names.size(), 1u);
  auto text = test::read_file(dir.path() / names[0]);
  // No info line may be there at all, including the ones logging writes about itself.
  EXPECT_EQ(text.find("INFO"), std::string::npos);
  EXPECT_NE(text.find(" WARN halvane_lib: kept"), std::string::npos);
}

TEST(LogCaptureTest, RecordsLevelTargetMessageAndFields) {
  // Has to exist before the event is logged. No init_logging call is needed, and debug events are
  // recorded too.
  Capture cap;
  debug("halvane_lib::auth", "auth: token loaded", {f("present", true)});
  auto e = cap.find("auth: token loaded");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->level, Level::Debug);
  EXPECT_EQ(e->target, "halvane_lib::auth");
  // Field values are compared as text, so the boolean true reads "true".
  EXPECT_EQ(field(*e, "present"), "true");
}

}  // namespace
}  // namespace hv::log
