/*
 * Checks how a list of library paths is turned into a NeoForge launch setup: which of several
 * versions of a jar wins, what goes on the module path and the class path, and what the ignore
 * list names. Most tests build a list, pass it to resolve_neoforge, and hand the result to the
 * class path or ignore list builders together with that same list. The picking and filtering steps
 * are also tested alone. Expected values refer to list entries by index, so reordering an input
 * list changes what a test means.
 */
#include "launcher/neoforge_resolver.hpp"

#include <gtest/gtest.h>

namespace hv::launcher {
namespace {
namespace fs = std::filesystem;

// Nothing here creates this folder, so the expected results have to come from the text of the
// paths alone.
const fs::path kLib = "/g/libraries";

// Keeps the given order, which lets tests write l[1] for the second path and check rules that
// depend on order.
LibraryList libs(std::initializer_list<const char*> rel) {
  LibraryList out;
  for (const char* r : rel) out.push_back(kLib / r);
  return out;
}

TEST(NeoForgeResolverTest, NewestGsonIsChosenAndTheOtherExcludedEverywhere) {
  auto l = libs({"com/google/code/gson/gson/2.8.9/gson-2.8.9.jar", "com/google/code/gson/gson/2.10.1/gson-2.10.1.jar",
                 "org/example/other-1.0.jar"});
  auto r = resolve_neoforge(l);
  // Version parts compare as numbers: 10 beats 8, so 2.10.1 is newer than 2.8.9, although plain
  // text order would say the opposite.
  EXPECT_EQ(r.gson_jar, l[1]);
  EXPECT_EQ(r.gson_excluded, (NameSet{"gson-2.8.9.jar"}));
  EXPECT_FALSE(keep_on_classpath(l[0], r));
  EXPECT_EQ(build_neoforge_classpath(l, r, ";"), l[1].string() + ";" + l[2].string());
  // The commas on both sides make this match a whole list entry, not part of a longer name.
  EXPECT_NE(build_ignore_list_arg("/g/minecraft.jar", r, l).find(",gson-2.8.9.jar,"), std::string::npos);
}

TEST(NeoForgeResolverTest, GuavaPrefersJreOverNewerAndroid) {
  auto picked = pick_newest_jre(collect_versioned_jars(
      libs({"com/google/guava/guava/32.1.2-android/guava-32.1.2-android.jar",
            "com/google/guava/guava/31.1-jre/guava-31.1-jre.jar"}),
      "guava-", {"com/google/guava/guava/", "com\\google\\guava\\guava\\"}));
  // 32.1.2 is the higher version, but a "-jre" name outranks it; the losing jar is excluded even
  // though it is newer.
  EXPECT_EQ(picked.path, kLib / "com/google/guava/guava/31.1-jre/guava-31.1-jre.jar");
  EXPECT_EQ(picked.excluded, (NameSet{"guava-32.1.2-android.jar"}));

  // Without any "-jre" name the newest of all wins.
  auto plain = pick_newest_jre(collect_versioned_jars(libs({"guava-30.jar", "guava-31.jar"}), "guava-", {}));
  EXPECT_EQ(plain.path, kLib / "guava-31.jar");
  // No candidates is a valid input: it gives no path and nothing to exclude.
  EXPECT_TRUE(pick_newest({}).excluded.empty());
  EXPECT_FALSE(pick_newest({}).path);
}

TEST(NeoForgeResolverTest, FolderPatternsMatchInBothSeparatorForms) {
  // A jar whose name lacks the prefix is still a candidate inside the library's folder.
  LibraryList l = {fs::path("C:\\g\\libraries\\com\\google\\code\\gson\\gson\\2.11\\renamed.jar"),
                   kLib / "com/google/code/gson/gson/2.11/renamed2.jar", kLib / "elsewhere/renamed3.jar"};
  // The first path is written with backslashes and the second with slashes, so each needs its own
  // form of the pattern. The third has neither the prefix nor the folder and drops out.
  auto found = collect_versioned_jars(l, "gson-", {"com/google/code/gson/gson/", "com\\google\\code\\gson\\gson\\"});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, l[0]);
  // The 2.11 folder does not supply a version when the file name lacks the prefix.
  EXPECT_FALSE(found[0].version);
  EXPECT_EQ(found[1].path, l[1]);
}

TEST(NeoForgeResolverTest, ModuleSlots) {
  // An unversioned securejarhandler fills its slot alone; a later versioned one replaces it.
  auto alone = resolve_neoforge(libs({"securejarhandler-.jar"}));
  EXPECT_EQ(alone.module_path, (std::vector<std::string>{(kLib / "securejarhandler-.jar").string()}));
  auto l = libs({"a/securejarhandler-.jar", "b/securejarhandler-3.0.jar", "c/securejarhandler-2.0.jar"});
  // 3.0 replaces the unversioned jar before it and also holds against the 2.0 that follows.
  EXPECT_EQ(resolve_neoforge(l).module_path, (std::vector<std::string>{l[1].string()}));

  // Fixed slot order whatever the library order; the plain asm slot skips the asm parts and asm-xml.
  auto all = libs({"JarJarFileSystems-0.4.jar", "org/ow2/asm/asm/9.7/asm-9.7.jar", "asm-tree-9.7.jar",
                   "asm-analysis-9.7.jar", "asm-util-9.7.jar", "asm-commons-9.7.jar", "securejarhandler-3.0.jar",
                   "bootstraplauncher-2.0.jar", "org/ow2/asm/asm-xml/4.0/asm-xml-4.0.jar", "Client-1.jar"});
  auto r = resolve_neoforge(all);
  std::vector<std::string> expected;
  // The input lists the module jars in exactly the reverse of slot order, so a result that merely
  // kept library order would fail.
  for (int i : {7, 6, 5, 4, 3, 2, 1, 0}) expected.push_back(all[i].string());
  EXPECT_EQ(r.module_path, expected);
  // asm-xml is not the plain asm jar, yet like every "asm-" jar it stays off the class path;
  // Client-1.jar stays on it (the test is case-sensitive).
  EXPECT_EQ(filter_classpath_jars(all, r), (std::vector<std::string>{all[9].string()}));
}

TEST(NeoForgeResolverTest, EqualVersionsKeepTheEarlier) {
  auto l = libs({"x/gson-1.0.jar", "y/gson-1.0.0.jar"});
  auto r = resolve_neoforge(l);
  // 1.0 and 1.0.0 count as equal, so position decides, and the later jar is still excluded by
  // name.
  EXPECT_EQ(r.gson_jar, l[0]);
  EXPECT_EQ(r.gson_excluded, (NameSet{"gson-1.0.0.jar"}));
}

TEST(NeoForgeResolverTest, NeoForgeJarsAndVersion) {
  auto none = resolve_neoforge(libs({"gson-2.0.jar"}));
  EXPECT_TRUE(none.neoforge_jars.empty());
  EXPECT_FALSE(none.neoforge_version);

  auto l = libs({"neoforge-21.1.77.jar", "neoforge-api-1.0.jar", "net/neoforged/neoforge/x/neoforge-api-1.0.jar",
                 "net/neoforged/neoforge/21.1.80/neoforge-21.1.80-universal.jar", "neoforge-.jar"});
  auto r = resolve_neoforge(l);
  // The same file name, neoforge-api-1.0.jar, is left out at l[1] but taken at l[2], where it lies
  // in the net/neoforged/neoforge folder. l[4] counts even with no version in its name.
  EXPECT_EQ(r.neoforge_jars, (LibraryList{l[0], l[2], l[3], l[4]}));
  // The highest version wins, not the first found: 21.1.80 over 21.1.77, without the "-universal"
  // ending.
  EXPECT_EQ(r.neoforge_version, "21.1.80");
  // Every "neoforge-" name stays off the class path, a NeoForge jar or not.
  for (const auto& p : l) EXPECT_FALSE(keep_on_classpath(p, r)) << p;
}

TEST(NeoForgeResolverTest, KeepOnClasspathRules) {
  NeoForgeResolution r;
  // Only this set is filled, so every other refusal in the table comes from the path itself.
  r.guava_excluded = {"guava-1.jar"};
  struct Case {
    const char* path;
    bool keep;
  };
  // Near misses mark the limits of each rule: client.jar goes but clientx.jar stays,
  // minecraft-1.21.jar goes but minecraft.jar stays, and the com/mojang/minecraft folder is
  // refused while com/mojang/brigadier is not.
  const Case cases[] = {
      {"/l/guava-1.jar", false},
      {"/l/client-1.20.jar", false},
      {"/l/server-1.20.jar", false},
      {"/l/client.jar", false},
      {"/l/minecraft-1.21.jar", false},
      {"/l/com/mojang/minecraft/1.21/x.jar", false},
      {"C:\\l\\com\\mojang\\minecraft\\x.jar", false},
      {"/l/org/tlauncher/x.jar", false},
      {"/l/some-minecraft_server-1.jar", false},
      {"/l/xbootstraplauncher-1.jar", false},
      {"/l/asm-9.jar", false},
      {"/l/asm-", true},  // not a jar name
      {"/l/neoforge-x", false},
      {"/l/Client-1.jar", true},
      {"/l/clientx.jar", true},
      {"/l/minecraft.jar", true},
      {"/l/com/mojang/brigadier/1.0/brigadier-1.0.jar", true},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_on_classpath(c.path, r), c.keep) << c.path;
}

TEST(NeoForgeResolverTest, ClasspathPutsGsonAndLang3FirstWithoutDuplicates) {
  auto l = libs({"other-1.jar", "org/apache/commons/commons-lang3/3.14.0/commons-lang3-3.14.0.jar", "gson-2.10.jar"});
  auto r = resolve_neoforge(l);
  // Both jars are moved ahead of other-1.jar and are not repeated at their old places in the list.
  EXPECT_EQ(build_neoforge_classpath(l, r, ";"), l[2].string() + ";" + l[1].string() + ";" + l[0].string());
  EXPECT_EQ(build_neoforge_classpath({}, NeoForgeResolution{}, ";"), "");
}

TEST(NeoForgeResolverTest, IgnoreListOrderAndNameSets) {
  auto l = libs({"io/github/douira/glsl-transformer/2.0/GLSL-Transformer-2.0.jar",
                 "org/apache/commons/commons-collections4/4.4/commons-collections4-4.4.jar",
                 "net/neoforged/neoforge/21.1.77/neoforge-21.1.77-universal.jar", "gson-2.8.jar", "gson-2.9.jar",
                 "guava-1-jre.jar", "guava-2.jar", "commons-lang3-3.1.jar", "commons-lang3-3.2.jar"});
  EXPECT_EQ(glsl_transformer_jar_names(l), (NameSet{"GLSL-Transformer-2.0.jar"}));
  EXPECT_EQ(commons_collections4_jar_names(l), (NameSet{"commons-collections4-4.4.jar"}));
  auto r = resolve_neoforge(l);
  // Only losing versions are listed, so gson-2.9.jar and commons-lang3-3.2.jar are absent.
  // guava-2.jar is the guava loser because guava-1-jre.jar carries "-jre". The whole string is
  // compared, so the order of the groups is fixed too.
  EXPECT_EQ(build_ignore_list_arg("/g/minecraft.jar", r, l),
            "-DignoreList=client-extra,client,client.jar,minecraft,minecraft.jar,guava-2.jar,gson-2.8.jar,"
            "commons-lang3-3.1.jar,neoforge-21.1.77-universal.jar,GLSL-Transformer-2.0.jar,"
            "commons-collections4-4.4.jar,glsl.transformer,org.apache.commons.collections4");
}

TEST(NeoForgeResolverTest, NamesThatAreNotUtf8AreSkipped) {
  // The byte 0xFF never occurs in valid UTF-8, so this name cannot be read as text.
  LibraryList l = {kLib / "gson-\xff.jar", kLib / "gson-2.0.jar"};
  auto found = collect_versioned_jars(l, "gson-", {});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, l[1]);
  EXPECT_EQ(newest_jar(l, "gson-"), l[1]);
  // A library without a name counts as the empty name and stays on the class path.
  EXPECT_TRUE(keep_on_classpath(l[0], NeoForgeResolution{}));
  // In the class path text the bad byte becomes EF BF BD, the UTF-8 form of the replacement
  // character U+FFFD.
  EXPECT_EQ(filter_classpath_jars({l[0]}, NeoForgeResolution{}), (std::vector<std::string>{kLib.string() + "/gson-\xEF\xBF\xBD.jar"}));
}

}  // namespace
}  // namespace hv::launcher
