/*
 * Checks how version numbers are read from jar names, how two versions compare and which candidate
 * counts as newest. Text without a leading number gives no version rather than an empty one, and
 * newest_index has to cope with such gaps.
 */
#include "launcher/version.hpp"

#include <gtest/gtest.h>

namespace hv::launcher {
namespace {

using OptV = std::optional<Version>;

TEST(VersionTest, VersionAfterPrefix) {
  struct Case {
    const char* name;
    const char* prefix;
    OptV expected;
  };
  // Reading stops at the first part that is not a number, keeping the parts before it:
  // "2.10.1.jar" gives 2, 10, 1. A part above 4294967295 counts as unreadable, so it costs the
  // whole version when first and only the tail when later.
  const Case cases[] = {
      {"gson-2.10.1.jar", "gson-", Version{2, 10, 1}},
      {"foo-.5.jar", "foo-", std::nullopt},
      {"asm-9.7-custom.jar", "asm-", Version{9, 7}},
      {"guava-32.1.2-jre.jar", "guava-", Version{32, 1, 2}},
      {"securejarhandler-.jar", "securejarhandler-", std::nullopt},
      {"bootstraplauncher.jar", "bootstraplauncher-", std::nullopt},
      {"x-4294967295.1.jar", "x-", Version{4294967295u, 1}},
      {"x-4294967296.1.jar", "x-", std::nullopt},
      {"x-1.4294967296.jar", "x-", Version{1}},
      {"x-1..2.jar", "x-", Version{1}},
      {"x-007.jar", "x-", Version{7}},
      {"neoforge-21.1.77-universal.jar", "neoforge-", Version{21, 1, 77}},
      // The first occurrence counts, even where a later one would have digits.
      {"a-x-a-1.jar", "a-", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(version_after_prefix(c.name, c.prefix), c.expected) << c.name;
}

TEST(VersionTest, ParseAndLeadingText) {
  EXPECT_EQ(parse_version_numbers("1.2.3"), (Version{1, 2, 3}));
  EXPECT_EQ(parse_version_numbers(""), std::nullopt);
  EXPECT_EQ(parse_version_numbers(".1"), std::nullopt);
  EXPECT_EQ(parse_version_numbers("3.x"), (Version{3}));
  EXPECT_EQ(leading_version_text("21.1.77-universal.jar"), "21.1.77");
  // The text is the leading run of digits and dots, so the dot before "jar" stays.
  EXPECT_EQ(leading_version_text("21.1.77.jar"), "21.1.77.");
  EXPECT_EQ(leading_version_text("universal"), "");
}

TEST(VersionTest, OrderPadsWithZeros) {
  EXPECT_EQ(compare_versions({1, 0}, {1, 0, 0}), std::strong_ordering::equal);
  EXPECT_EQ(compare_versions({1, 10}, {1, 9}), std::strong_ordering::greater);
  // {1} is read as 1.0.0, and its last 0 is below 1.
  EXPECT_EQ(compare_versions({1}, {1, 0, 1}), std::strong_ordering::less);
}

TEST(VersionTest, NewestCandidateRule) {
  struct Case {
    std::vector<OptV> versions;
    std::optional<size_t> expected;
  };
  // For 1.9, 1.10, 1.10 the best moves from index 0 to 1, then stays, because the last is only
  // equal.
  const Case cases[] = {
      {{}, std::nullopt},
      {{std::nullopt, std::nullopt}, 0},                     // no versions: the first
      {{std::nullopt, Version{1}}, 1},                       // a versioned one beats an unversioned best
      {{Version{1}, std::nullopt}, 0},                       // an unversioned one never replaces
      {{Version{1, 0}, Version{1, 0, 0}}, 0},                // equal: the earliest
      {{Version{1, 9}, Version{1, 10}, Version{1, 10}}, 1},  // strictly newer only
  };
  for (const auto& c : cases) EXPECT_EQ(newest_index(c.versions), c.expected);
}

}  // namespace
}  // namespace hv::launcher
