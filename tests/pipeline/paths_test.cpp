/*
 * Pins down how names and relative paths turn into places on disk and into keys for comparison.
 * The functions that build places refuse bad names and keep the spelling of what they accept;
 * folding of case and slashes belongs to normalize_rel_path. The later tables cover pattern
 * matching, MD5 text, the policy JSON and whether a file belongs to a switched-off optional mod.
 */
#include "pipeline/paths.hpp"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(FileNameTest, RefusedNames) {
  // The explicit length 3 keeps the NUL inside the string; the bare literal would end at "a".
  // Device names count in mixed case and with superscript digits such as U+00B2. What is compared
  // is the part before the first dot without trailing blanks, so "con .txt" and AUX followed by
  // the wide space U+3000 are refused too.
  for (std::string name : std::vector<std::string>{"", "a/b", "a\\b", std::string("a\0b", 3), "tab\there", "x\x7f", "c\xc2\x85",
                           ".", "..", "x:y", "a<b", "a>b", "q\"", "p|q", "what?", "star*", "CON", "nul",
                           "Com1", "com0", "LPT\xc2\xb2", "COM\xc2\xb9", "lpt\xc2\xb3", "NUL.tar.gz",
                           "con .txt", "AUX\xe3\x80\x80.x", "conin$", "CONOUT$.log", "prn", "bad\xff"})
    EXPECT_FALSE(is_valid_file_name(name)) << name;
}

TEST(FileNameTest, AcceptedNames) {
  // Near misses: COM10 has two digits, \xc2\xb4 is an accent and not a superscript digit, and the
  // no-break space after CON is followed by x, so it is not a trailing blank.
  for (std::string name : std::vector<std::string>{"CONSOLE", "COM10", "LPT", "NULL.txt", " CON", ".con", "name.", "name ", "COM\xc2\xb4",
                           "LPTx", "Моды", "a..b", "...", "CON\xc2\xa0x"})
    EXPECT_TRUE(is_valid_file_name(name)) << name;
}

TEST(ServerDirTest, RefusesInvalidNamesWithTheName) {
  for (std::string name : std::vector<std::string>{"CON", "nul", "Com1", "LPT\xc2\xb2", "a/b", "x:y", "..", ""}) {
    auto r = server_dir("/games", name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), "Недопустимое имя сервера «" + name + "» для папки игры");
  }
}

TEST(ServerDirTest, JoinsUpdatesAndTheNameUnchanged) {
  for (std::string name : std::vector<std::string>{"Survival", "ends.", ".hidden", "Сервер 1"}) {
    auto r = server_dir("/games", name);
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(*r, std::filesystem::path("/games") / "updates" / name);
  }
}

TEST(SafeJoinTest, RefusesUnsafePaths) {
  // Only forward slashes separate components, and none may be empty, so a leading, doubled or
  // trailing slash fails. The device rule applies per component: "mods/aux.jar" falls because of
  // its last part.
  for (std::string p : std::vector<std::string>{"", "mods//a.jar", "/mods/a.jar", "mods/", "../a.jar", "mods/../a.jar", "./a", "mods\\a.jar",
                        "mods/aux.jar", "a:b/c", "mods/a*.jar"})
    EXPECT_FALSE(safe_join("/base", p).has_value()) << p;
}

TEST(SafeJoinTest, KeepsCaseAndSplitsIntoComponents) {
  auto p = safe_join("/base", "Mods/A.jar");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, std::filesystem::path("/base") / "Mods" / "A.jar");
  EXPECT_EQ(*safe_join("/base", "a"), std::filesystem::path("/base/a"));
}

TEST(NormalizeRelPathTest, SlashesAndFullLowerCase) {
  // Lower-casing depends on a letter's neighbours: capital sigma becomes ς only with a cased
  // letter before it and none after in the same word. The result can be longer than the input, as
  // U+0130 grows from two bytes to three. The literal "a\xff" "B" is split because the hex escape
  // would otherwise take the B as another digit.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Mods\\Sub\\File.JAR", "mods/sub/file.jar"},
      {"МОДЫ/Файл.JAR", "моды/файл.jar"},
      {"ÄÖÜ/ÉÈ", "äöü/éè"},
      {"\xc4\xb0stanbul", "i\xcc\x87stanbul"},  // capital I with dot: two code points
      {"ΟΔΟΣ", "οδος"},                         // final sigma at a word's end
      {"ΣΑ", "σα"},                             // not final: nothing cased before it
      {"ΑΣ.JAR", "ασ.jar"},                     // the dot is case-ignorable, a cased letter follows
      {"ΑΣ/x", "ας/x"},
      {"ǅ", "ǆ"},
      {"Ꭰ", "ꭰ"},  // Cherokee: lower case outside the Basic Latin-like blocks
      {"𐐀", "𐐨"},    // outside the basic plane
      {"a\xff" "B", "a\xff" "b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_rel_path(c.in), c.out) << c.in;
}

TEST(MatchesPatternTest, Table) {
  using V = std::vector<std::string>;
  // A star is not a full glob here. A pattern with stars at both ends looks for the text between
  // them literally, so "*x*y*" needs the characters x*y and "axy" fails. Otherwise only the text
  // before the first star and after the last one counts, as a prefix and a suffix that may
  // overlap: "ab*bc" accepts "abc", and "a*b*c" accepts "ac". A trailing slash without a star
  // covers everything below that folder.
  struct Case {
    std::string path;
    V patterns;
    bool expected;
  } cases[] = {
      {"anything/at/all", {"*"}, true},
      {"", {"*"}, true},
      {"a", {""}, false},
      {"", {""}, true},
      {"a", {}, false},
      {"config", {"config/"}, false},
      {"config/a.txt", {"config/"}, true},
      {"config/sub/b.txt", {"config/"}, true},
      {"Config/a.txt", {"config/"}, false},
      {"config/", {"config/"}, true},
      {"mods/a.JAR", {"*.jar"}, false},
      {"mods/sub/a.jar", {"mods/*.jar"}, true},
      {"mods/a.jar", {"mods/*.jar"}, true},
      {"abc", {"ab*bc"}, true},
      {"axc", {"a*b*c"}, true},
      {"ac", {"a*b*c"}, true},
      {"aXx*yZ", {"*x*y*"}, true},
      {"axy", {"*x*y*"}, false},
      {"x*", {"**x***"}, true},
      {"options.txt", {"options.txt"}, true},
      {"options.txt.bak", {"options.txt"}, false},
      {"saves/world/level.dat", {"saves*"}, true},
      {"xsaves", {"saves*"}, false},
      {"a?b", {"a?b"}, true},
      {"acb", {"a?b"}, false},
      {"logs/x.log", {"nope", "*.log"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(matches_pattern(c.path, c.patterns), c.expected) << c.path;
}

TEST(NormalizeMd5Test, Table) {
  std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  EXPECT_EQ(normalize_md5(upper), "0123456789abcdef0123456789abcdef");
  // Exactly 32 hex digits pass, and nothing is trimmed. The entries with a blank or quotes are
  // again 32 characters long, so the character check must refuse them, not the length check.
  for (std::string bad : std::vector<std::string>{upper.substr(1), upper + "0", "g123456789abcdef0123456789abcdef", " " + upper.substr(1),
                          upper.substr(1) + " ", "\"" + upper.substr(2) + "\"", std::string()})
    EXPECT_FALSE(normalize_md5(bad)) << bad;
  EXPECT_FALSE(normalize_md5(std::optional<std::string>{}));
  EXPECT_EQ(normalize_md5(std::optional<std::string>("ABCDEF0123456789abcdef0123456789")), "abcdef0123456789abcdef0123456789");
}

TEST(SyncPoliciesTest, ReadsMissingKeysAsEmptyAndRefusesNullOrDuplicates) {
  // The unknown key "other" is ignored and absent lists read as empty. An explicit null is not
  // absence and fails, as does a repeated key even when both values agree.
  auto r = json::from_text<SyncPolicies>(R"({"always":["a"],"playerData":["saves/"],"other":1})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->always, std::vector<std::string>{"a"});
  EXPECT_EQ(r->player_data, std::vector<std::string>{"saves/"});
  EXPECT_TRUE(r->once.empty() && r->hash_verify.empty() && r->cleanup.empty() && r->cleanup_except.empty());
  EXPECT_FALSE(json::from_text<SyncPolicies>(R"({"once":null})").ok());
  EXPECT_FALSE(json::from_text<SyncPolicies>(R"({"once":[1]})").ok());
  EXPECT_FALSE(json::from_text<SyncPolicies>(R"({"once":[],"once":[]})").ok());
  EXPECT_EQ(json::dump_compact(json::to_json(*r)),
            R"({"always":["a"],"once":[],"playerData":["saves/"],"hashVerify":[],"cleanup":[],"cleanupExcept":[]})");
}

// `on` is the default flag; nullopt leaves it unset, which counts as enabled when no choice was
// saved.
OptionalMod mod(std::string id, std::vector<std::string> files, std::optional<bool> on) {
  return OptionalMod{std::move(id), "name", std::move(files), "", on};
}

TEST(DisabledOptionalFileTest, Table) {
  std::vector<OptionalModCategory> cats = {
      {"multi", "M", "", "multiple",
       {mod("a", {"mods/a.jar", "mods/shared.jar"}, true), mod("b", {"mods/b.jar", "mods/shared.jar"}, false),
        mod("n", {"mods/n.jar"}, std::nullopt)}},
      {"single", "S", "", "single", {mod("x", {"mods/x.jar"}, true), mod("y", {"mods/y.jar"}, false)}},
      {"other", "O", "", "weird", {mod("w", {"mods/w.jar"}, false)}},
      {"unsaved", "U", "", "multiple", {mod("u", {"mods/u.jar"}, false)}},
  };
  auto settings_with = [](std::vector<CategoryState> states) {
    LauncherConfig c;
    // This entry of another server disables all of "multi". A look-up that ignored the server id
    // could take it and switch off mods/a.jar.
    c.optional_mods_state = {SavedModState{"other-server", {CategoryState{"multi", std::nullopt, std::vector<std::string>{}}}},
                             SavedModState{"srv", std::move(states)}};
    return c;
  };
  // A saved choice replaces the defaults entirely: with the list {b, n}, mod a is off although its
  // flag is true. One disabled owner is enough to disable a file, so mods/shared.jar is off while
  // mod a is on.
  struct Case {
    const char* what;
    std::vector<CategoryState> states;
    std::string path;
    bool expected;
  } cases[] = {
      {"defaults: false is off", {{"multi", std::nullopt, std::nullopt}}, "mods/b.jar", true},
      {"defaults: true stays", {{"multi", std::nullopt, std::nullopt}}, "mods/a.jar", false},
      {"defaults: absent flag stays", {{"multi", std::nullopt, std::nullopt}}, "mods/n.jar", false},
      {"a file of an enabled and a disabled mod", {{"multi", std::nullopt, std::nullopt}}, "mods/shared.jar", true},
      {"enabled list", {{"multi", std::nullopt, std::vector<std::string>{"b", "n"}}}, "mods/a.jar", true},
      {"enabled list keeps", {{"multi", std::nullopt, std::vector<std::string>{"b"}}}, "mods/b.jar", false},
      {"empty list disables all", {{"multi", std::nullopt, std::vector<std::string>{}}}, "mods/n.jar", true},
      {"single selected", {{"single", std::string("y"), std::nullopt}}, "mods/x.jar", true},
      {"single selected stays", {{"single", std::string("y"), std::nullopt}}, "mods/y.jar", false},
      {"single unknown id disables all", {{"single", std::string("zz"), std::nullopt}}, "mods/y.jar", true},
      {"single default", {{"single", std::nullopt, std::nullopt}}, "mods/y.jar", true},
      {"other type disables nothing", {{"other", std::nullopt, std::vector<std::string>{}}}, "mods/w.jar", false},
      {"no state for the category", {}, "mods/u.jar", false},
      {"case-sensitive path", {{"multi", std::nullopt, std::nullopt}}, "mods/B.jar", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_disabled_optional_file(c.path, "srv", &cats, settings_with(c.states)), c.expected) << c.what;
  EXPECT_FALSE(is_disabled_optional_file("mods/b.jar", "srv", nullptr, settings_with({{"multi", std::nullopt, std::nullopt}})));
  // Defaults count only once a state for the server is saved: mod b is off by default, yet nothing
  // is disabled here.
  EXPECT_FALSE(is_disabled_optional_file("mods/b.jar", "nobody", &cats, settings_with({{"multi", std::nullopt, std::nullopt}})));
}

TEST(ServerDirTest, FromSettingsAndServer) {
  LauncherConfig c;
  c.game_path = "/g";
  Server s;
  s.name = "Main";
  EXPECT_EQ(*server_dir(c, s), std::filesystem::path("/g/updates/Main"));
  s.name = "aux";
  EXPECT_EQ(server_dir(c, s).error(), "Недопустимое имя сервера «aux» для папки игры");
}

}  // namespace
}  // namespace hv
