/*
 * Checks the game's command line entry by entry, and the steps that feed it: choice of launch
 * style, jar collection, class path prepend and the lookup of java. Most tests make a game folder
 * in a TempDir, call the builder on it and compare the result with a list from the helpers at the
 * top. Those lists are written out by hand, so a change in the builder's order or text shows up as
 * a difference at a numbered entry. Log checks need their Capture to exist before the call under
 * test. The NeoForge list has external linkage because the launch tests compare a started process
 * against it.
 */
#include "launcher/launch_args.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/logging/capture.hpp"
#include "launcher/game_launcher.hpp"
#include "launcher/fixture.hpp"
#include "support/env.hpp"

namespace hv::launcher {
namespace {
namespace fs = std::filesystem;
using test::GameFolderSpec;
using test::TempDir;

// The build's path-list separator (":" here); its value has its own test.
const std::string kSep(CLASSPATH_SEPARATOR);

// With a single library the legacy class path has one possible order: minecraft.jar, then this
// jar.
const std::vector<std::string> kLegacyLibs = {"net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"};

// One jar per folder chain where the order matters, so the walk order cannot change the lists.
const std::vector<std::string> kNeoForgeLibs = {
    "cpw/mods/bootstraplauncher/2.0.2/bootstraplauncher-2.0.2.jar",
    "cpw/mods/securejarhandler/3.0.8/securejarhandler-3.0.8.jar",
    "net/neoforged/JarJarFileSystems/0.4.1/JarJarFileSystems-0.4.1.jar",
    "org/ow2/asm/asm-commons/9.7/asm-commons-9.7.jar",
    "org/ow2/asm/asm-util/9.7/asm-util-9.7.jar",
    "org/ow2/asm/asm-analysis/9.7/asm-analysis-9.7.jar",
    "org/ow2/asm/asm-tree/9.7/asm-tree-9.7.jar",
    "org/ow2/asm/asm/9.7/asm-9.7.jar",
    "com/google/code/gson/gson/2.8.9/gson-2.8.9.jar",
    "com/google/code/gson/gson/2.10.1/gson-2.10.1.jar",
    "org/apache/commons/commons-lang3/3.14.0/commons-lang3-3.14.0.jar",
    "com/google/guava/guava/32.1.2-android/guava-32.1.2-android.jar",
    "com/google/guava/guava/31.1-jre/guava-31.1-jre.jar",
    "net/neoforged/neoforge/21.1.77/neoforge-21.1.77-universal.jar",
};

// The version ends up in both --version and --assetIndex of the expected list. java_major stays
// unset, which keeps the full set of default options.
GameServer legacy_server() {
  GameServer s;
  s.name = "Classic";
  s.version = "1.7.10";
  s.tags = {"forge"};
  return s;
}

// Has no tags, so the NeoForge style must come from the version 1.21.1 alone.
GameServer neoforge_server() {
  GameServer s;
  s.name = "Modern";
  s.version = "1.21.1";
  return s;
}

// The heap pair and the player name are fixed, so callers must build with 8 GB and "Steve". The
// jvm entries go between the heap options and "-cp"; they must include -Djava.library.path, since
// this helper does not add it.
std::vector<std::string> legacy_expected(const fs::path& g, std::vector<std::string> jvm) {
  std::vector<std::string> out = {"-Xmx8G", "-Xms4G"};
  out.insert(out.end(), jvm.begin(), jvm.end());
  std::vector<std::string> tail = {
      "-cp",
      (g / "minecraft.jar").string() + kSep + (g / "libraries" / kLegacyLibs[0]).string(),
      "net.minecraft.launchwrapper.Launch",
      "--tweakClass", "cpw.mods.fml.common.launcher.FMLTweaker",
      "--version", "1.7.10", "--accessToken", "0", "--userProperties", "{}", "--username", "Steve",
      "--gameDir", g.string(), "--assetIndex", "1.7.10", "--assetsDir", (g / "assets").string()};
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// Order counts twice here: the list is compared entry by entry, and the Java version test picks
// entries by position. The twelfth, all[11], is the natives path, which stays even when a server
// brings its own options.
std::vector<std::string> legacy_defaults(const fs::path& g) {
  return {"-XX:+DisableAttachMechanism", "-XX:+UseConcMarkSweepGC", "-XX:-OmitStackTraceInFastThrow",
          "-XX:+CMSIncrementalMode", "-XX:-UseAdaptiveSizePolicy", "-XX:+AggressiveOpts", "-XX:+AlwaysPreTouch",
          "-Dforge.forceNoStencil=true", "-Dfml.ignorePatchDiscrepancies=true",
          "-Dfml.ignoreInvalidMinecraftCertificates=true", "-Dfile.encoding=UTF-8",
          "-Djava.library.path=" + (g / "natives/mustdie/x86-64").string()};
}

// The size check comes first so that the loop cannot index past the end of actual. ASSERT_EQ
// returns from this helper only, so the calling test goes on after a size mismatch.
void expect_same_entries(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "entry " << i;
}

}  // namespace

// Shared with the launch tests, which compare the recorded command line against it.
std::vector<std::string> neoforge_expected_args(const fs::path& g, const std::string& nickname) {
  // Indexes follow the order of kNeoForgeLibs, so inserting or moving a jar there shifts the paths
  // expected below.
  auto lib = [&](size_t i) { return (g / "libraries" / kNeoForgeLibs[i]).string(); };
  std::string natives = (g / "natives/mustdie/x86-64").string();
  // The fourteen jars split three ways. Jars 0 to 7 form the module path, with JarJarFileSystems
  // (2) moved to its end. Jars 9, 10 and 12 form the class path. The other three, 8, 11 and 13,
  // are on neither path and are named in -DignoreList instead: of the two gson jars 2.10.1 is used
  // and 2.8.9 ignored, and of the two guava jars the jre one is used. The heap is fixed at 8 GB,
  // so callers must launch with 8.
  return {
      "-Xmx8G", "-Xms4G",
      "-XX:+DisableAttachMechanism", "-Dfile.encoding=UTF-8",
      "-Djava.library.path=" + natives,
      "-DlibraryDirectory=" + (g / "libraries").string(),
      "-Djava.net.preferIPv6Addresses=system",
      "-DignoreList=client-extra,client,client.jar,minecraft,minecraft.jar,guava-32.1.2-android.jar,"
      "gson-2.8.9.jar,neoforge-21.1.77-universal.jar,glsl.transformer,org.apache.commons.collections4",
      "-Dbsl.debug=true",
      "--add-opens=java.base/java.lang.invoke=ALL-UNNAMED",
      "--add-opens=java.base/java.lang=ALL-UNNAMED",
      "--add-opens=java.base/java.io=ALL-UNNAMED",
      "--add-opens=java.base/java.util=ALL-UNNAMED",
      "--add-opens=java.base/java.util.jar=ALL-UNNAMED",
      "--add-exports=java.base/sun.security.util=ALL-UNNAMED",
      "--add-exports=jdk.naming.dns/com.sun.jndi.dns=ALL-UNNAMED",
      "--add-modules=ALL-MODULE-PATH",
      "--add-opens=java.base/java.lang.invoke=cpw.mods.securejarhandler",
      "--add-opens=java.base/java.lang=cpw.mods.securejarhandler",
      "--add-opens=java.base/java.io=cpw.mods.securejarhandler",
      "--add-opens=java.base/java.util.jar=cpw.mods.securejarhandler",
      "--add-exports=java.base/sun.security.util=cpw.mods.securejarhandler",
      "--add-exports=jdk.naming.dns/com.sun.jndi.dns=cpw.mods.securejarhandler",
      "-cp", lib(9) + kSep + lib(10) + kSep + lib(12),
      "-p", lib(0) + kSep + lib(1) + kSep + lib(3) + kSep + lib(4) + kSep + lib(5) + kSep + lib(6) + kSep + lib(7) + kSep + lib(2),
      "cpw.mods.bootstraplauncher.BootstrapLauncher",
      "--launchTarget", "forgeclient",
      "--fml.fmlVersion", "4.0.41",
      "--fml.neoFormVersion", "20240808.144430",
      "--fml.mcVersion", "1.21.1",
      "--fml.neoForgeVersion", "21.1.77",
      "--version", "1.21.1", "--accessToken", "0", "--userProperties", "{}", "--username", nickname,
      "--gameDir", g.string(), "--assetIndex", "1.21.1", "--assetsDir", (g / "assets").string()};
}

// Gives the launch tests the same jars that the expected list indexes. The reference is to a
// constant of static storage, so it stays valid while tests run.
const std::vector<std::string>& neoforge_fixture_libraries() { return kNeoForgeLibs; }

namespace {

// A tag counts whatever its case, but it must match as a whole: "NEOFORGE" does, "neoforged" does
// not.
TEST(LaunchArgsTest, StyleFromTagsAndVersion) {
  EXPECT_EQ(launch_style({"NeoForge"}, "1.20.1"), LaunchStyle::NeoForge);
  // The tag wins over the version: 1.7.10 without it would not be NeoForge.
  EXPECT_EQ(launch_style({"x", "NEOFORGE"}, "1.7.10"), LaunchStyle::NeoForge);
  EXPECT_EQ(launch_style({}, "1.21.1"), LaunchStyle::NeoForge);
  // The version is not matched by prefix, or 1.21.10 would pass as 1.21.1.
  EXPECT_EQ(launch_style({}, "1.21.10"), LaunchStyle::Legacy);
  EXPECT_EQ(launch_style({"neoforged"}, "1.20"), LaunchStyle::Legacy);
}

TEST(LaunchArgsTest, LegacyDefaultsEntryByEntry) {
  TempDir t;
  auto g = test::make_game_folder(t.path(), test::GameFolderSpec::with_libraries(kLegacyLibs));
  // Both files lie beside the real jar and must stay off the class path. The suffix match is
  // case-sensitive, so UPPER.JAR is no library.
  test::touch(g / "libraries/net/minecraft/launchwrapper/1.12/README.txt");
  test::touch(g / "libraries/net/minecraft/launchwrapper/1.12/UPPER.JAR");
  log::Capture cap;
  // The initial heap is half the maximum: 8 gives -Xmx8G and -Xms4G, and the log fields checked
  // below carry the same two numbers.
  auto args = build_launch_args(legacy_server(), GameLayout{g}, 8, std::string("Steve"));
  ASSERT_TRUE(args) << args.error();
  expect_same_entries(args.value(), legacy_expected(g, legacy_defaults(g)));

  auto heap = cap.find("launch_game: heap allocation");
  ASSERT_TRUE(heap);
  EXPECT_EQ(log::field(*heap, "xmx_gb"), "8");
  EXPECT_EQ(log::field(*heap, "xms_gb"), "4");
  auto assembled = cap.find("launch_game: jvm args assembled");
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->target, "halvane_lib::launcher::game_launcher");
  // The compared text is exactly 20 characters: the bracket, two quoted options of 8 each, two
  // commas and a space. The rest of the field depends on the temporary folder.
  EXPECT_EQ(log::field(*assembled, "args")->substr(0, 20), "[\"-Xmx8G\", \"-Xms4G\",");
}

TEST(LaunchArgsTest, LegacyJavaMajorDropsCollectorOptions) {
  TempDir t;
  auto g = test::make_game_folder(t.path(), test::GameFolderSpec::with_libraries(kLegacyLibs));
  auto l = GameLayout{g};
  // An unknown Java version is treated like Java 8: both keep the twelve defaults.
  for (std::optional<uint32_t> major : {std::optional<uint32_t>(), std::optional<uint32_t>(8)}) {
    auto s = legacy_server();
    s.extras.java_major = major;
    EXPECT_EQ(build_launch_args(s, l, 8, std::string("Steve")).value(), legacy_expected(g, legacy_defaults(g)));
  }
  auto s = legacy_server();
  s.extras.java_major = 17;
  auto all = legacy_defaults(g);
  std::vector<std::string> nine;
  // The numbers are 1-based positions in legacy_defaults, hence all[i - 1]. Left out are 2, 4 and
  // 6: UseConcMarkSweepGC, CMSIncrementalMode and AggressiveOpts. The remaining nine must keep
  // their order.
  for (int i : {1, 3, 5, 7, 8, 9, 10, 11, 12}) nine.push_back(all[i - 1]);
  EXPECT_EQ(drop_legacy_gc_flags(all), nine);
  expect_same_entries(build_launch_args(s, l, 8, std::string("Steve")).value(), legacy_expected(g, nine));

  // Given options follow the head unchanged; no collector filter then.
  s.extras.jvm_args = std::vector<std::string>{"-XX:+UseConcMarkSweepGC", "-Dx=1"};
  // The major is still 17 here, yet UseConcMarkSweepGC survives because it was given by the
  // server. The natives path still comes first; the other eleven defaults are gone.
  expect_same_entries(build_launch_args(s, l, 8, std::string("Steve")).value(),
                      legacy_expected(g, {all[11], "-XX:+UseConcMarkSweepGC", "-Dx=1"}));
}

// With no overrides set, this covers the default FML and NeoForm versions and the NeoForge
// version, which depends on the universal jar being among the libraries.
TEST(LaunchArgsTest, NeoForgeDefaultsEntryByEntry) {
  TempDir t;
  auto g = test::make_game_folder(t.path(), test::GameFolderSpec::with_libraries(kNeoForgeLibs));
  auto args = build_launch_args(neoforge_server(), GameLayout{g}, 8, std::string("Alex"));
  ASSERT_TRUE(args) << args.error();
  expect_same_entries(args.value(), neoforge_expected_args(g, "Alex"));
}

TEST(LaunchArgsTest, NeoForgeOverridesAndEmptyJvmArgs) {
  TempDir t;
  // A single ordinary library puts no jar names into -DignoreList, so "minecraft.jar" is followed
  // directly by "glsl.transformer".
  auto g = test::make_game_folder(t.path(), test::GameFolderSpec::with_libraries({"org/example/lib-1.0.jar"}));
  auto s = neoforge_server();
  // An empty list is not the same as an unset one: it replaces the defaults with nothing. The heap
  // pair and the four head entries from -Djava.library.path to -DignoreList remain, while
  // -Dfile.encoding and the --add-opens options disappear.
  s.extras.jvm_args = std::vector<std::string>{};
  s.extras.main_class = "org.example.Main";
  s.extras.fml_version = "5.0";
  s.extras.neoform_version = "2025";
  auto args = build_launch_args(s, GameLayout{g}, 12, std::string("Alex")).value();
  std::string natives = (g / "natives/mustdie/x86-64").string();
  std::vector<std::string> expected = {
      "-Xmx12G", "-Xms6G", "-Djava.library.path=" + natives, "-DlibraryDirectory=" + (g / "libraries").string(),
      "-Djava.net.preferIPv6Addresses=system",
      "-DignoreList=client-extra,client,client.jar,minecraft,minecraft.jar,glsl.transformer,"
      "org.apache.commons.collections4",
      // No module-path jar exists: no "-p" at all; no NeoForge jar: no version argument.
      "-cp", (g / "libraries/org/example/lib-1.0.jar").string(), "org.example.Main", "--launchTarget", "forgeclient",
      "--fml.fmlVersion", "5.0", "--fml.neoFormVersion", "2025", "--fml.mcVersion", "1.21.1", "--version", "1.21.1",
      "--accessToken", "0", "--userProperties", "{}", "--username", "Alex", "--gameDir", g.string(), "--assetIndex",
      "1.21.1", "--assetsDir", (g / "assets").string()};
  expect_same_entries(args, expected);
  // Halving is done in whole gigabytes and rounds down: 12 gives 6, and 1 gives 0. Entry 1 is the
  // -Xms option.
  EXPECT_EQ(build_launch_args(s, GameLayout{g}, 1, std::string("Alex")).value()[1], "-Xms0G");
}

TEST(LaunchArgsTest, ClasspathPrependSkipsBadEntries) {
  TempDir t;
  auto g = test::make_game_folder(t.path(), test::GameFolderSpec::with_libraries(kLegacyLibs));
  test::touch(g / "extra/a.jar");
  auto s = legacy_server();
  // The first four are refused by their form: blank, drive letter, and a leading slash of either
  // kind. The fifth is good once its backslash is read as a separator. The sixth is well formed
  // but has no file, which is logged under a different message.
  s.extras.classpath_prepend = std::vector<std::string>{" ", "C:\\x.jar", "/abs/y.jar", "\\abs\\z.jar", "extra\\a.jar",
                                                        "extra/missing.jar"};
  log::Capture cap;
  auto args = build_launch_args(s, GameLayout{g}, 8, std::string("Steve")).value();
  // The class path is the entry right after "-cp", so the test locates the flag and reads one past
  // it. Prepended jars must come before minecraft.jar, because Java takes a class from the first
  // place that has it.
  auto cp = std::find(args.begin(), args.end(), "-cp");
  ASSERT_NE(cp, args.end());
  EXPECT_EQ(*(cp + 1), (g / "extra/a.jar").string() + kSep + (g / "minecraft.jar").string() + kSep +
                           (g / "libraries" / kLegacyLibs[0]).string());

  // Refused entries are logged one by one, in the order given and exactly as written; the blank
  // one is still a single space.
  std::vector<std::string> bad;
  for (const auto& e : cap.events())
    if (e.message == "classpath_prepend: некорректная запись, пропускаю") {
      EXPECT_EQ(e.level, log::Level::Warn);
      bad.push_back(*log::field(e, "entry"));
    }
  EXPECT_EQ(bad, (std::vector<std::string>{" ", "C:\\x.jar", "/abs/y.jar", "\\abs\\z.jar"}));
  auto missing = cap.find("classpath_prepend: файл не найден, пропускаю");
  ASSERT_TRUE(missing);
  // This message carries the full path that was looked up, not the entry as the server gave it.
  EXPECT_EQ(log::field(*missing, "path"), (g / "extra/missing.jar").string());

  // Only the prepend entries when the class path is empty.
  EXPECT_EQ(apply_classpath_prepend(g, {"extra/a.jar"}, ""), (g / "extra/a.jar").string());
  // When no entry survives, the class path comes back unchanged, with no separator in front. An
  // empty element there would mean the current folder to Java.
  EXPECT_EQ(apply_classpath_prepend(g, {"nothing.jar"}, "x"), "x");
}

// "\" and "/" both divide folders, however they are mixed or doubled; the entry found is the
// file under those folders.
TEST(LaunchArgsTest, ClasspathPrependReadsBackslashAsSeparator) {
  TempDir t;
  // No game folder fixture is needed: apply_classpath_prepend works on a plain folder and the
  // entries below it.
  const fs::path g = t.path();
  test::touch(g / "extra/a.jar");
  test::touch(g / "extra/sub/b.jar");
  struct Case {
    std::string entry;
    fs::path found;
  } cases[] = {
      {"extra\\a.jar", g / "extra/a.jar"},
      {"extra/a.jar", g / "extra/a.jar"},
      {"extra\\\\a.jar", g / "extra/a.jar"},
      {"extra\\sub/b.jar", g / "extra/sub/b.jar"},
      {"extra/sub\\b.jar", g / "extra/sub/b.jar"},
      {"extra\\sub\\", g / "extra/sub"},
  };
  // The results are compared as strings, not as paths, so spelling matters: a doubled separator
  // must collapse and a trailing one must vanish. The last case also shows that a folder is
  // accepted as an entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(apply_classpath_prepend(g, {c.entry}, "rest"), c.found.string() + kSep + "rest");
  }
  // What is tested for existence is the joined folders too.
  log::Capture cap;
  EXPECT_EQ(apply_classpath_prepend(g, {"extra\\b.jar"}, "rest"), "rest");
  auto missing = cap.find("classpath_prepend: файл не найден, пропускаю");
  ASSERT_TRUE(missing);
  EXPECT_EQ(log::field(*missing, "path"), (g / "extra/b.jar").string());
}

// Things are removed one after another and stay removed, so each message also proves the order of
// the checks: the client jar is looked at before libraries, and libraries before natives.
TEST(LaunchArgsTest, FileChecksAndSignedOutPlayer) {
  TempDir t;
  auto g = test::make_game_folder(t.path(), test::GameFolderSpec::with_libraries(kLegacyLibs));
  auto s = legacy_server();
  EXPECT_EQ(build_launch_args(s, GameLayout{g}, 8, std::nullopt).error(), "Пользователь не авторизован");

  fs::remove_all(g / "natives/mustdie/x86-64");
  EXPECT_EQ(build_launch_args(s, GameLayout{g}, 8, std::string("S")).error(),
            "Папка с нативными библиотеками не найдена: " + (g / "natives/mustdie/x86-64").string());
  fs::remove_all(g / "libraries");
  EXPECT_EQ(build_launch_args(s, GameLayout{g}, 8, std::string("S")).error(), "Папка libraries не найдена");
  // The file has to go first, because create_symlink fails when the name is already taken.
  fs::remove(g / "minecraft.jar");
  // A dangling link counts as missing.
  fs::create_symlink(g / "nowhere.jar", g / "minecraft.jar");
  EXPECT_EQ(build_launch_args(s, GameLayout{g}, 8, std::string("S")).error(),
            "Файл клиента Minecraft не найден: " + (g / "minecraft.jar").string());
}

TEST(LaunchArgsTest, CollectLibraryJars) {
  TempDir t;
  fs::path lib = t.path() / "libraries";
  // Three of the six names qualify, at different depths. The others fail on upper case, on a
  // suffix after .jar, and on having no suffix.
  for (const char* f : {"a/one.jar", "a/b/c/two.jar", "three.jar", "four.JAR", "five.jar.txt", "six"}) test::touch(lib / f);
  // A folder whose name ends in .jar must not be listed, so the name alone is not enough.
  fs::create_directories(lib / "dir.jar");
  fs::create_directories(t.path() / "outside");
  test::touch(t.path() / "outside/linked.jar");
  fs::create_directory_symlink(t.path() / "outside", lib / "link-dir");     // not walked into
  fs::create_symlink(t.path() / "outside/linked.jar", lib / "file-link.jar");  // a regular file through the link
  auto found = collect_library_jars(lib);
  std::set<fs::path> got(found.begin(), found.end());
  // Walk order is unspecified, hence the comparison as sets. A set would hide duplicates, so the
  // sizes are compared first to prove that no jar is listed twice.
  EXPECT_EQ(found.size(), got.size());
  EXPECT_EQ(got, (std::set<fs::path>{lib / "a/one.jar", lib / "a/b/c/two.jar", lib / "three.jar", lib / "file-link.jar"}));
  // A folder that does not exist gives an empty list instead of an error.
  EXPECT_TRUE(collect_library_jars(t.path() / "missing").empty());
}

TEST(LaunchArgsTest, CollectLibraryJarsGoesOnPastFoldersItCannotRead) {
  TempDir t;
  fs::path lib = t.path() / "libraries";
  for (const char* f : {"a/one.jar", "locked/x.jar", "vanishing/y.jar", "z/two.jar", "three.jar"}) test::touch(lib / f);
  // The callback receives a path relative to lib, and returning false makes the walk treat that
  // folder as unreadable. For "vanishing" it deletes the folder and still returns true, so the
  // walk itself meets a folder that is gone. In both cases just that folder's jars are lost.
  auto found = collect_library_jars(lib, [&](std::string_view rel) {
    if (rel == "vanishing") fs::remove_all(lib / "vanishing");
    return rel != "locked";
  });
  EXPECT_EQ(std::set<fs::path>(found.begin(), found.end()),
            (std::set<fs::path>{lib / "a/one.jar", lib / "z/two.jar", lib / "three.jar"}));
}

TEST(FindJavaTest, BundledJavaLookup) {
  TempDir t;
  fs::path g = t.path();
  // A missing java folder and a java folder without an executable give two different messages.
  EXPECT_EQ(find_java(g).error(), "Папка java не найдена");
  fs::create_directories(g / "java");
  EXPECT_EQ(find_java(g).error(), "Исполняемый файл java не найден");

  test::touch(g / "java/a/jre/bin/java.exe");  // depth 4: too deep
  fs::create_directories(g / "java/x/y/java");  // a folder of that name is no executable
  EXPECT_EQ(find_java(g).error(), "Исполняемый файл java не найден");

  // Depth is counted from the java folder: jre is 1, bin is 2, java.exe is 3, which is the deepest
  // level accepted. The deeper file and the folder named java are still there and must not be
  // chosen.
  test::touch(g / "java/jre/bin/java.exe");  // depth 3
  EXPECT_EQ(find_java(g).value(), g / "java/jre/bin/java.exe");

  // The fixed place, with the build's own executable name, wins over the walk.
  const fs::path fixed = g / "java/bin" / platform::TARGET.java_executable_name;
  test::touch(fixed);
  EXPECT_EQ(find_java(g).value(), fixed);

  TempDir t2;
  test::touch(t2.path() / "java/lib/real-java");
  fs::create_directories(t2.path() / "java/bin");
  fs::create_symlink(t2.path() / "java/lib/real-java", t2.path() / "java/bin/java");
  // A link to a regular file counts as an executable, and the path returned is the link itself,
  // not the file it points to.
  EXPECT_EQ(find_java(t2.path()).value(), t2.path() / "java/bin/java");
  EXPECT_EQ(game_spawn_error("boom"), "Ошибка при запуске игры: boom");
}

// The walk takes both executable names, whichever the build looks up first.
TEST(FindJavaTest, WalkAcceptsBothExecutableNames) {
  // Each round has a fresh folder holding one name, so the name that is not the build's own can be
  // found by the walk alone.
  for (const char* name : {"java", "java.exe"}) {
    SCOPED_TRACE(name);
    TempDir t;
    test::touch(t.path() / "java/bin" / name);
    EXPECT_EQ(find_java(t.path()).value(), t.path() / "java/bin" / name);
  }
}

TEST(FindJavaTest, BundledJavaFoundPastFoldersThatCannotBeRead) {
  TempDir t;
  fs::path g = t.path();
  for (const char* f : {"java/a-locked/bin/x", "java/b-vanishing/bin/y", "java/c/bin/java"}) test::touch(g / f);
  // Paths given to the callback are relative to the java folder, hence "b-vanishing" without
  // "java/" in front. One folder is reported unreadable and one disappears during the walk; the
  // search must still reach java/c/bin/java at depth 3.
  auto found = find_java(g, [&](std::string_view rel) {
    if (rel == "b-vanishing") fs::remove_all(g / "java/b-vanishing");
    return rel != "a-locked";
  });
  EXPECT_EQ(found.value(), g / "java/c/bin/java");
}

}  // namespace
}  // namespace hv::launcher
