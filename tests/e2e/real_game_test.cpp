// The game started by this machine's JVM: the development service serves real jars, the
// launcher (halvane-invoke) downloads and starts them, and the game's own report in the log shows
// what the JVM made of the argument list: the main class, its arguments, the class path entries
// and the modules of its boot layer.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "invoke_session.hpp"
#include "support/env.hpp"

namespace hv::e2e {
namespace {
namespace fs = std::filesystem;

// What the game printed about itself, read back from the launcher's log of its output.
struct GameReport {
  std::string main;  // "<class> in <module>"
  std::vector<std::string> args, class_path, modules;
};

GameReport report_in(const std::string& log, const std::string& server) {
  GameReport r;
  const std::string marker = " DEBUG game: ";
  const std::string suffix = " server=\"" + server + "\"";
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(marker);
    if (at == std::string::npos || line.size() < suffix.size() ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const size_t from = at + marker.size();
    const std::string fact = line.substr(from, line.size() - suffix.size() - from);
    auto value_of = [&](std::string_view key) -> std::optional<std::string> {
      if (fact.compare(0, key.size(), key) != 0) return std::nullopt;
      return fact.substr(key.size());
    };
    if (auto v = value_of("main "))
      r.main = *v;
    else if (auto v = value_of("arg "))
      r.args.push_back(*v);
    else if (auto v = value_of("class path "))
      r.class_path.push_back(*v);
    else if (auto v = value_of("module "))
      r.modules.push_back(*v);
  }
  return r;
}

// The game arguments both layouts end with.
std::vector<std::string> common_tail(const std::string& version, const std::string& nickname, const fs::path& game_dir) {
  return {"--version",  version,          "--accessToken", "0",     "--userProperties", "{}",
          "--username", nickname,         "--gameDir",     game_dir.string(), "--assetIndex", version,
          "--assetsDir", (game_dir / "assets").string()};
}

class RealGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dev_game_jars().empty()) << kNoGameJars;
    service_.emplace(std::vector<std::string>{"--game-jars", dev_game_jars().string()}, home_.path() / "service.txt");
    ASSERT_FALSE(service_->base().empty()) << test::read_file(home_.path() / "service.txt");
    session_.emplace(appdata_.path(), home_.path(), service_->base(), extra_env_);
    auto login = session_->call("login", {{"nickname", "demo"}, {"password", "demo-pass"}, {"useBackup", false}});
    ASSERT_TRUE(login && login->ok) << session_->log();
    auto servers = session_->call("fetch_servers");
    ASSERT_TRUE(servers && servers->ok) << session_->log();
    // A small heap: the Legacy options pre-touch the whole initial heap, and test machines are small.
    auto saved = session_->call("save_config", {{"update", {{"ramAllocation", 2}}}});
    ASSERT_TRUE(saved && saved->ok) << session_->log();
  }

  fs::path game_dir(const std::string& name) const { return game_root_ / "updates" / name; }

  // Downloads the server's files and runtime, starts the game and waits until it reports itself
  // running; `report` is what it printed.
  void play(const std::string& id, const std::string& name, GameReport& report) {
    auto download = session_->call("start_download", {{"options", {{"serverId", id}, {"serverName", name}}}}, 120s);
    ASSERT_TRUE(download && download->ok) << (download ? download->value.dump() : "") << "\n" << session_->log();
    auto launch = session_->call("launch_game", {{"serverId", id}, {"serverName", name}});
    ASSERT_TRUE(launch && launch->ok) << (launch ? launch->value.dump() : "") << "\n" << session_->log();
    pid_ = launch->value;
    auto launched = session_->wait_event("game_launched", 10s);
    ASSERT_TRUE(launched);
    EXPECT_EQ((*launched)["pid"], pid_);
    ASSERT_TRUE(session_->wait_log(" DEBUG game: running server=\"" + name + "\"", 60s)) << session_->log();
    report = report_in(session_->log(), name);
  }

  // Ends the game; the launcher reports it gone.
  void stop(const std::string& id) {
    auto stop = session_->call("stop_game", {{"pid", pid_}});
    ASSERT_TRUE(stop && stop->ok) << session_->log();
    auto exited = session_->wait_event("game_exited", 10s);
    ASSERT_TRUE(exited) << session_->log();
    EXPECT_EQ((*exited)["pid"], pid_);
    EXPECT_EQ((*exited)["serverId"], id);
  }

  // Every class path entry the JVM reports is a file inside the game folder.
  static void expect_files_under(const std::vector<std::string>& entries, const fs::path& dir) {
    ASSERT_FALSE(entries.empty());
    for (const auto& e : entries) {
      EXPECT_TRUE(fs::is_regular_file(e)) << e;
      const auto rel = fs::path(e).lexically_relative(dir);
      EXPECT_FALSE(rel.empty() || *rel.begin() == "..") << e << " is outside " << dir;
    }
  }

  test::TempDir appdata_, home_;
  fs::path game_root_ = appdata_.path() / "Halvane";  // the default game folder
  std::map<std::string, std::string> extra_env_;      // for the launcher, over the session's own
  std::optional<DevServiceProcess> service_;
  std::optional<InvokeSession> session_;
  unsigned pid_ = 0;
};

TEST_F(RealGameTest, NeoForgeBootstrapLauncherRunsFromTheModulePath) {
  GameReport r;
  ASSERT_NO_FATAL_FAILURE(play("emberwild", "Emberwild", r));
  const fs::path g = game_dir("Emberwild");
  const fs::path lib = g / "libraries";

  // Loaded from its jar on the module path, not from the class path.
  EXPECT_EQ(r.main, "cpw.mods.bootstraplauncher.BootstrapLauncher in cpw.mods.bootstraplauncher") << session_->log();
  std::vector<std::string> args = {"--launchTarget",      "forgeclient", "--fml.fmlVersion",      "4.0.42",
                                   "--fml.neoFormVersion", "20240808.144430", "--fml.mcVersion", "1.21.1",
                                   "--fml.neoForgeVersion", "21.1.77"};
  for (auto& a : common_tail("1.21.1", "demo", g)) args.push_back(a);
  EXPECT_EQ(r.args, args);

  ASSERT_NO_FATAL_FAILURE(expect_files_under(r.class_path, g));
  // gson and commons-lang3 lead; the module-path jars, the NeoForge jar and the client stay off.
  ASSERT_GE(r.class_path.size(), 2u);
  EXPECT_EQ(r.class_path[0], (lib / "com/google/code/gson/gson/2.10.1/gson-2.10.1.jar").string());
  EXPECT_EQ(r.class_path[1], (lib / "org/apache/commons/commons-lang3/3.14.0/commons-lang3-3.14.0.jar").string());
  EXPECT_EQ(std::set<std::string>(r.class_path.begin() + 2, r.class_path.end()),
            (std::set<std::string>{(lib / "com/google/guava/guava/32.1.2-jre/guava-32.1.2-jre.jar").string(),
                                   (lib / "net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar").string()}));

  // Every module-path jar became a module of the boot layer.
  const std::set<std::string> modules(r.modules.begin(), r.modules.end());
  for (const char* m : {"cpw.mods.bootstraplauncher", "cpw.mods.securejarhandler", "JarJarFileSystems", "org.objectweb.asm",
                        "org.objectweb.asm.commons", "org.objectweb.asm.tree", "org.objectweb.asm.util",
                        "org.objectweb.asm.tree.analysis", "java.base", "jdk.naming.dns"})
    EXPECT_TRUE(modules.count(m)) << m << "\n" << session_->log();

  ASSERT_NO_FATAL_FAILURE(stop("emberwild"));
}

TEST_F(RealGameTest, LegacyLaunchwrapperRunsFromTheClassPath) {
  GameReport r;
  ASSERT_NO_FATAL_FAILURE(play("duskforge", "Duskforge", r));
  const fs::path g = game_dir("Duskforge");
  const fs::path lib = g / "libraries";

  EXPECT_EQ(r.main, "net.minecraft.launchwrapper.Launch in the unnamed module") << session_->log();
  std::vector<std::string> args = {"--tweakClass", "cpw.mods.fml.common.launcher.FMLTweaker"};
  for (auto& a : common_tail("1.7.10", "demo", g)) args.push_back(a);
  EXPECT_EQ(r.args, args);

  ASSERT_NO_FATAL_FAILURE(expect_files_under(r.class_path, g));
  ASSERT_GE(r.class_path.size(), 2u);
  EXPECT_EQ(r.class_path[1], (g / "minecraft.jar").string());
  EXPECT_EQ(std::set<std::string>(r.class_path.begin() + 2, r.class_path.end()),
            (std::set<std::string>{
                (lib / "net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar").string(),
                (lib / "net/minecraftforge/forge/1.7.10-10.13.4.1614/forge-1.7.10-10.13.4.1614-universal.jar").string(),
                (lib / "org/ow2/asm/asm-all/5.0.3/asm-all-5.0.3.jar").string(),
                (lib / "com/google/guava/guava/17.0/guava-17.0.jar").string(),
                (lib / "org/lwjgl/lwjgl/lwjgl/2.9.1/lwjgl-2.9.1.jar").string()}));
  // No module path in this layout: the boot layer holds the JDK's modules alone.
  for (const auto& m : r.modules) EXPECT_TRUE(m.rfind("java.", 0) == 0 || m.rfind("jdk.", 0) == 0) << m;

  ASSERT_NO_FATAL_FAILURE(stop("duskforge"));
}

// The server prepends "extra\a.jar", written with the backslash of its Windows lists: the JVM
// reports <game folder>/extra/a.jar first.
TEST_F(RealGameTest, BackslashPrependEntryLeadsTheClassPath) {
  GameReport r;
  ASSERT_NO_FATAL_FAILURE(play("duskforge", "Duskforge", r));
  ASSERT_FALSE(r.class_path.empty()) << session_->log();
  EXPECT_EQ(r.class_path[0], (game_dir("Duskforge") / "extra" / "a.jar").string());
  EXPECT_TRUE(fs::is_regular_file(r.class_path[0]));
  EXPECT_EQ(session_->log().find("classpath_prepend:"), std::string::npos) << "the entry was skipped\n"
                                                                           << session_->log();
  ASSERT_NO_FATAL_FAILURE(stop("duskforge"));
}

// Started under the C locale, the launcher gives the game a UTF-8 character set: a game folder
// with Cyrillic letters reaches the JVM whole, and the game runs from it.
class RealGameUnderTheCLocaleTest : public RealGameTest {
 protected:
  RealGameUnderTheCLocaleTest() { extra_env_ = {{"LC_ALL", "C"}, {"LANG", "C"}, {"LC_CTYPE", ""}}; }
};

TEST_F(RealGameUnderTheCLocaleTest, ACyrillicGameFolderOpens) {
  game_root_ = appdata_.path() / "Игры";
  auto saved = session_->call("save_config", {{"update", {{"gamePath", game_root_.string()}}}});
  ASSERT_TRUE(saved && saved->ok) << session_->log();
  GameReport r;
  ASSERT_NO_FATAL_FAILURE(play("duskforge", "Duskforge", r));
  const fs::path g = game_dir("Duskforge");
  EXPECT_EQ(r.main, "net.minecraft.launchwrapper.Launch in the unnamed module") << session_->log();
  std::vector<std::string> args = {"--tweakClass", "cpw.mods.fml.common.launcher.FMLTweaker"};
  for (auto& a : common_tail("1.7.10", "demo", g)) args.push_back(a);
  EXPECT_EQ(r.args, args);
  ASSERT_NO_FATAL_FAILURE(expect_files_under(r.class_path, g));
  ASSERT_NO_FATAL_FAILURE(stop("duskforge"));
}

}  // namespace
}  // namespace hv::e2e
