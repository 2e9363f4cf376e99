/*
 * Checks how path text is cut into components and lower-cased into keys for comparison, and how a
 * path is split from and joined with its last name. The syntax is passed as an argument and
 * nothing touches the file system, so Windows paths are tested on any host. Inputs and expected
 * results sit in tables, and each failure message names the path concerned.
 */
#include "system/path_keys.hpp"

#include <gtest/gtest.h>

namespace hv {
namespace {

using Keys = std::vector<std::string>;

TEST(PathKeysTest, WindowsPrefixesRootsAndNames) {
  struct Case {
    const char* path;
    Keys keys;
  };
  // The root is a key of its own, which keeps C:\Games ("c:", "/", "games") apart from the
  // drive-relative C:Games ("c:", "games"). A verbatim drive gives the same keys as a plain one.
  // "." and ".." yield no key and ".." is not resolved, so C:\Games\..\Other keeps "games". Only
  // one letter before the colon makes a drive: " C:" and "1:" are ordinary names, and no root
  // follows them.
  const Case cases[] = {
      {R"(C:)", {"c:"}},
      {R"(C:\)", {"c:", "/"}},
      {R"(C:\Games)", {"c:", "/", "games"}},
      {R"(c:\games\)", {"c:", "/", "games"}},
      {R"(C:/Games/New)", {"c:", "/", "games", "new"}},
      {R"(C:Games)", {"c:", "games"}},
      {R"(\\?\C:\Games\.)", {"c:", "/", "games"}},
      {R"(\\?\c:\Games)", {"c:", "/", "games"}},
      {R"(\\?\C:)", {"c:"}},
      {R"(\\?\C:\a/b)", {"c:", "/", "a/b"}},  // only "\" separates in a verbatim path
      {R"(\\Server\Share)", {"//server/share", "/"}},
      {R"(\\Server\Share\Dir)", {"//server/share", "/", "dir"}},
      {R"(//server/share/x)", {"//server/share", "/", "x"}},
      {R"(\\?\UNC\Server\Share\Dir)", {"//server/share", "/", "dir"}},
      {R"(\\?\UNC\Server\Share)", {"//server/share"}},
      {R"(\\.\PhysicalDrive0\x)", {"//./physicaldrive0", "/", "x"}},
      {R"(\\.\COM1)", {"//./com1", "/"}},
      {R"(\\?\Volume{AB-Cd}\Games)", {"volume{ab-cd}", "/", "games"}},
      {R"(\\server)", {"/", "server"}},  // no share: no prefix
      {R"(C:\Games\..\Other\.\X)", {"c:", "/", "games", "other", "x"}},
      {R"(\Games)", {"/", "games"}},
      {R"(.\games)", {"games"}},
      {R"(games)", {"games"}},
      {R"( C:\Games)", {" c:", "games"}},
      {R"(1:\x)", {"1:", "x"}},
      {"C:\\\xC3\x84RGER\\\xC3\x91", {"c:", "/", "\xC3\xA4rger", "\xC3\xB1"}},  // ÄRGER\Ñ
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(path_component_keys(c.path, PathSyntax::Windows), c.keys) << c.path;
}

TEST(PathKeysTest, PosixRootsAndNames) {
  struct Case {
    const char* path;
    Keys keys;
  };
  // Repeated and trailing slashes add nothing, and a leading "//" is a plain root here. Lowering
  // covers Unicode and can change the length: the two bytes of İ become three, so positions in a
  // key do not map back to the path.
  const Case cases[] = {
      {"/", {"/"}},
      {"/Mount/Data/", {"/", "mount", "data"}},
      {"//x//Y", {"/", "x", "y"}},
      {"./a/../B/.", {"a", "b"}},
      {R"(C:\Games)", {R"(c:\games)"}},  // a backslash is part of a name here
      {"/media/USB stick", {"/", "media", "usb stick"}},
      {"/\xC4\xB0", {"/", "i\xCC\x87"}},   // İ lowers to i + combining dot
      {"/\xCE\xA3\xCE\xA3", {"/", "\xCF\x83\xCF\x82"}},  // ΣΣ: a final sigma at the end
      {"/\xFF" "A", {"/", "\xEF\xBF\xBD" "a"}},  // not UTF-8: replaced, then lowered
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(path_component_keys(c.path, PathSyntax::Posix), c.keys) << c.path;
}

TEST(PathKeysTest, ComponentKeysOfSingleComponents) {
  // Takes the component from the real splitter, so prefixes arrive as parsed. at(0) throws if the
  // path yields no component, instead of reading past the end.
  auto first = [](const char* p, PathSyntax s) { return path_components(p, s).at(0); };
  EXPECT_EQ(component_key(first(R"(\\?\C:\x)", PathSyntax::Windows)), "c:");
  EXPECT_EQ(component_key(first(R"(D:)", PathSyntax::Windows)), "d:");
  EXPECT_EQ(component_key(first(R"(\\SRV\Sh)", PathSyntax::Windows)), "//srv/sh");
  EXPECT_EQ(component_key(first(R"(\\.\Dev)", PathSyntax::Windows)), "//./dev");
  EXPECT_EQ(component_key(first("/", PathSyntax::Posix)), "/");
  // A leading ".." or "." is still a component, since at(0) finds it, but it has no key. That fits
  // the key lists above, where both are missing.
  EXPECT_EQ(component_key(first("..", PathSyntax::Posix)), std::nullopt);
  EXPECT_EQ(component_key(first(".", PathSyntax::Posix)), std::nullopt);
  EXPECT_EQ(component_key(first("Name", PathSyntax::Posix)), "name");
}

TEST(PathKeysTest, ParentAndLastName) {
  struct Case {
    const char* path;
    PathSyntax syntax;
    // Holds parent and name, or nothing when the path has no last name to split off: it is empty,
    // is only a root or prefix, or ends in "." or "..".
    std::optional<std::pair<std::string, std::string>> split;
  };
  using P = std::pair<std::string, std::string>;
  const Case cases[] = {
      {"a", PathSyntax::Posix, P{"", "a"}},
      {"/a", PathSyntax::Posix, P{"/", "a"}},
      {"/a/b/", PathSyntax::Posix, P{"/a", "b"}},
      {"./a", PathSyntax::Posix, P{".", "a"}},
      {" /x", PathSyntax::Posix, P{" ", "x"}},
      {"/", PathSyntax::Posix, std::nullopt},
      {"a/..", PathSyntax::Posix, std::nullopt},
      {"", PathSyntax::Posix, std::nullopt},
      {".", PathSyntax::Posix, std::nullopt},
      {R"(C:\Games\New)", PathSyntax::Windows, P{R"(C:\Games)", "New"}},
      {R"(C:\Games)", PathSyntax::Windows, P{R"(C:\)", "Games"}},
      {R"(C:x)", PathSyntax::Windows, P{"C:", "x"}},
      {R"(C:\)", PathSyntax::Windows, std::nullopt},
      {R"(C:)", PathSyntax::Windows, std::nullopt},
      {R"(\\srv\share)", PathSyntax::Windows, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = split_last_name(c.path, c.syntax);
    // Must stop the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(got.has_value(), c.split.has_value()) << c.path;
    if (got) {
      EXPECT_EQ(got->parent, c.split->first) << c.path;
      EXPECT_EQ(got->name, c.split->second) << c.path;
    }
  }
  EXPECT_EQ(join_path_text(R"(\\?\C:\)", "x", PathSyntax::Windows), R"(\\?\C:\x)");
  EXPECT_EQ(join_path_text(R"(\\?\C:\G)", "x", PathSyntax::Windows), R"(\\?\C:\G\x)");
  EXPECT_EQ(join_path_text("/", "x", PathSyntax::Posix), "/x");
  EXPECT_EQ(join_path_text("/a", "x", PathSyntax::Posix), "/a/x");
}

TEST(PathKeysTest, BlankIsUnicodeWhitespaceOnly) {
  // Empty text counts as blank, so callers need no separate check for it.
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank("   "));
  EXPECT_TRUE(is_blank("\t\n\r\v\f"));
  EXPECT_TRUE(is_blank("\xC2\xA0\xE3\x80\x80\xE2\x80\xA8"));  // no-break, ideographic, line separator
  EXPECT_FALSE(is_blank(" C:\\Games"));
  EXPECT_FALSE(is_blank(" a "));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // zero-width space is not whitespace
}

}  // namespace
}  // namespace hv
