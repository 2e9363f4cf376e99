// Version precedence of offers and the applied-serial file.
#include <gtest/gtest.h>

#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "updater/serial.hpp"
#include "updater/version_order.hpp"

namespace hv {
namespace {
namespace fs = std::filesystem;

// An offer counts as newer only if both versions parse and the offered one has higher precedence.
// A malformed string on either side gives false, so bad input never leads to an update.
TEST(VersionOrderTest, Table) {
  struct Case {
    const char* offered;
    const char* current;
    bool newer;
  };
  // Numbers compare by value, not as text: 2.10.0 beats 2.9.0 because 10 > 9, and pre-release 2 is
  // below 10. Each part must fit 64 bits, so 18446744073709551615 is accepted and one more makes
  // the whole version invalid.
  const Case cases[] = {
      {"v2.3.0", "2.2.0", true},
      {"V2.3.0", "2.2.0", false},   // only a lowercase v is removed
      {"vv2.3.0", "2.2.0", false},  // and only one
      {" 2.3.0 ", "2.2.0", true},
      {"\t2.3.0\n", "v2.2.0", true},
      {"2.3", "2.2.0", false},
      {"2.2.0-rc.1", "2.2.0", false},
      {"2.2.0", "2.2.0-rc.1", true},
      {"2.2.0", "2.2.0", false},
      {"2.10.0", "2.9.0", true},
      {"2.9.0", "2.10.0", false},
      {"2.2.0+7", "2.2.0", false},  // build metadata is ignored
      {"2.2.1+7", "2.2.0+9", true},
      {"3.0.0", "2.99.99", true},
      {"02.3.0", "2.2.0", false},    // leading zero
      {"2.3.0-01", "2.2.0", false},  // numeric pre-release with a leading zero
      {"2.3.0-", "2.2.0", false},
      {"2.3.0+", "2.2.0", false},
      {"2.3.0.1", "2.2.0", false},
      {"2.3.x", "2.2.0", false},
      {"2.3.0", "garbage", false},
      {"", "2.2.0", false},
      // Pre-release precedence (the Semantic Versioning example chain).
      {"1.0.0-alpha.1", "1.0.0-alpha", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},
      {"1.0.0-beta", "1.0.0-alpha.beta", true},
      {"1.0.0-beta.2", "1.0.0-beta", true},
      {"1.0.0-beta.11", "1.0.0-beta.2", true},
      {"1.0.0-rc.1", "1.0.0-beta.11", true},
      {"1.0.0", "1.0.0-rc.1", true},
      {"1.0.0-alpha", "1.0.0-alpha.1", false},
      {"1.0.0-2", "1.0.0-10", false},
      {"1.0.0-a", "1.0.0-999", true},
      {"18446744073709551615.0.0", "18446744073709551614.0.0", true},
      {"18446744073709551616.0.0", "1.0.0", false},  // does not fit
  };
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.offered, c.current), c.newer) << c.offered << " vs " << c.current;
}

class SerialTest : public ::testing::Test {
 protected:
  // The functions under test take no path, so this has to name the very file they use.
  fs::path file() const { return appdata.app_dir() / "last_applied.txt"; }
  test::TempAppData appdata;
  log::Capture cap;
};

// A missing file is the normal state before the first save, so it reads as 0 without a warning.
TEST_F(SerialTest, MissingFileReadsZeroWithoutLog) {
  EXPECT_EQ(read_last_applied_serial(), 0u);
  EXPECT_TRUE(cap.events().empty());
}

// Surrounding whitespace is trimmed, including the no-break space U+00A0 and the ideographic space
// U+3000, and one leading plus is allowed. The largest 64-bit value still reads exactly.
TEST_F(SerialTest, TolerantReading) {
  struct Case {
    std::string text;
    uint64_t value;
  };
  const Case cases[] = {
      {"  42\n", 42}, {"+42", 42}, {"0", 0}, {"18446744073709551615", UINT64_MAX}, {"\u00a07\u3000", 7},
  };
  for (const auto& c : cases) {
    test::write_file(file(), c.text);
    EXPECT_EQ(read_last_applied_serial(), c.value) << c.text;
  }
  EXPECT_TRUE(cap.events().empty());
}

// The whole trimmed text must be a number: "42abc" does not read as 42, nor "4 2" as 4. A value of
// 2^64 gives 0 rather than wrapping or stopping at the maximum.
TEST_F(SerialTest, NoNumberReadsZeroWithRawText) {
  for (std::string text : {"-1", "4 2", "", "+", "++1", "18446744073709551616", "0x10", "42abc"}) {
    // Without this, find could match the warning of an earlier text.
    cap.clear();
    test::write_file(file(), text);
    EXPECT_EQ(read_last_applied_serial(), 0u) << text;
    auto e = cap.find("updater: last_applied.txt holds no number, treating as 0");
    ASSERT_TRUE(e) << text;
    EXPECT_EQ(e->level, log::Level::Warn);
    EXPECT_EQ(e->target, "halvane_lib::updater::serial");
    EXPECT_EQ(log::field(*e, "raw"), text);
  }
}

// The second text is split into two literals because "\xff2" would be read as one hex escape. The
// folder from the first variant has to be removed before a file can take its name.
TEST_F(SerialTest, UnreadableFileReadsZero) {
  for (int variant = 0; variant < 2; ++variant) {
    cap.clear();
    fs::remove_all(file());
    if (variant == 0)
      fs::create_directories(file());  // a folder where the file should be
    else
      test::write_file(file(), "4\xff" "2");  // not UTF-8
    EXPECT_EQ(read_last_applied_serial(), 0u);
    auto e = cap.find("updater: last_applied.txt is unreadable, treating as 0");
    ASSERT_TRUE(e) << variant;
    EXPECT_TRUE(log::field(*e, "error"));
  }
}

TEST_F(SerialTest, SaveWritesDigitsOnlyAndCreatesFolder) {
  ASSERT_FALSE(fs::exists(appdata.app_dir()));
  ASSERT_TRUE(save_applied_serial(1234).ok());
  EXPECT_EQ(test::read_file(file()), "1234");
  auto e = cap.find("updater: applied serial saved");
  ASSERT_TRUE(e);
  EXPECT_EQ(log::field(*e, "serial"), "1234");
  // The second value is shorter on purpose: overwriting without truncating would leave "7234". It
  // is also lower, which shows that saving does not insist on a rising serial.
  ASSERT_TRUE(save_applied_serial(7).ok());
  EXPECT_EQ(test::read_file(file()), "7");
  EXPECT_EQ(read_last_applied_serial(), 7u);
}

// Two ways to fail: a folder sits at the file's own path, then a plain file blocks the folder that
// would have to be created. Both must come back as an Io error.
TEST_F(SerialTest, SaveFailsWithIo) {
  fs::create_directories(file());
  auto r = save_applied_serial(5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), LauncherError::Kind::Io);
  // The data folder's place taken by a file.
  test::TempDir root;
  test::write_file(root.path() / "Halvane", "x");
  test::EnvGuard env("APPDATA", root.path().string());
  auto r2 = save_applied_serial(5);
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().kind(), LauncherError::Kind::Io);
}

}  // namespace
}  // namespace hv
