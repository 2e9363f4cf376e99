/*
 * Checks a table that numbers path entries by normalised key, so two spellings of one path share a
 * key. Keys are made from a callback at construction, and insert then registers entries one by one
 * before look-ups by key text or by an entry of another table.
 */
#include "pipeline/key_table.hpp"

#include <gtest/gtest.h>

#include "pipeline/paths.hpp"

namespace hv {
namespace {

TEST(PathKeyTableTest, KeysAreThePathKeysAndTheFirstEntryOfAKeyWins) {
  // ASCII, backslashes, a capital whose lower-case form is longer (U+0130), a final sigma, and a
  // byte that is not UTF-8.
  std::vector<std::string> paths{"Mods\\A.jar", "mods/a.JAR", "\xC4\xB0X", "i\xCC\x87x", "O\xCE\xA3", "o\xCF\x82",
                                 "bad\xFF", "BAD\xFF", "other"};
  PathKeyTable table(paths.size(), [&](size_t i) -> std::string_view { return paths[i]; });
  ASSERT_EQ(table.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(table.key(i), normalize_rel_path(paths[i])) << paths[i];
  std::vector<size_t> first;
  for (size_t i = 0; i < paths.size(); ++i) first.push_back(table.insert(i));
  constexpr size_t kNew = PathKeyTable::kNone;
  // A first key reports kNone; a repeat returns the index that already owns the key. Entry 1 folds
  // to the key of entry 0, so it yields 0.
  EXPECT_EQ(first, (std::vector<size_t>{kNew, 0, kNew, 2, kNew, 4, kNew, 6, kNew}));
  EXPECT_EQ(table.find("mods/a.jar"), 0u);
  EXPECT_EQ(table.find("other"), 8u);
  EXPECT_EQ(table.find("Other"), kNew);  // look-ups take a key, not a path
  EXPECT_EQ(table.find(""), kNew);
}

TEST(PathKeyTableTest, ALongListIsKeyedOnSeveralThreadsAndLooksUpAnotherTablesKeys) {
  std::vector<std::string> paths, local;
  for (int i = 0; i < 5000; ++i) {
    paths.push_back("Dir" + std::to_string(i % 7) + "/File" + std::to_string(i));
    // Entry i respells path i * 2 with other case and a backslash, so entry 3 must find index 6.
    // From i = 2500 the number reaches 5000, which was not listed, and kNone is due.
    local.push_back("dir" + std::to_string(i * 2 % 7) + "\\FILE" + std::to_string(i * 2));
  }
  PathKeyTable listed(paths.size(), [&](size_t i) -> std::string_view { return paths[i]; });
  for (size_t i = 0; i < paths.size(); ++i) ASSERT_EQ(listed.insert(i), PathKeyTable::kNone) << paths[i];
  PathKeyTable found(local.size(), [&](size_t i) -> std::string_view { return local[i]; });
  for (size_t i = 0; i < local.size(); ++i)
    EXPECT_EQ(listed.find_key_of(found, i), i * 2 < paths.size() ? i * 2 : PathKeyTable::kNone) << local[i];
}

}  // namespace
}  // namespace hv
