// The road of Play end to end, as the page walks it: sign-in with a second factor, the server
// list, the download, the game, the mods guard, stop and sign-out. The launcher is the real
// dispatcher in halvane-invoke; the service is the development service; the game is its
// stand-in java. All three are real processes.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include "invoke_session.hpp"
#include "support/env.hpp"

namespace hv::e2e {
namespace {
namespace fs = std::filesystem;

// Reads the whole file into memory and returns its digest as lower-case hex. A hash from elsewhere
// has to be lower case too before the two strings can be compared.
std::string md5_of(const fs::path& p) {
  std::string bytes = test::read_file(p);
  // The buffer has room for the longest digest OpenSSL makes; `n` receives the real length, 16
  // bytes for MD5, so the result has 32 characters.
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // High half of the byte first: 0xa7 adds 'a', then '7'. The inner += returns `out`, which lets
  // both digits go in with one statement.
  for (unsigned int i = 0; i < n; ++i) (out += hex[d[i] >> 4]) += hex[d[i] & 15];
  return out;
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The service's own lists, asked for directly with an account of its own.
struct Published {
  // Both documents hold a "files" array whose entries carry "path" and "hash". The tests also read
  // "size" from the server's own list, and there a hash may be null.
  Doc files, java;
};
// Signs in over plain HTTP, apart from the launcher's session, so the expected paths and hashes do
// not pass through the code under test. The checks are EXPECT_ because gtest's ASSERT_ macros
// cannot be used in a function that returns a value.
Published published(const std::string& base, const std::string& server_id) {
  httplib::Client cli(base);
  auto login = cli.Post("/api/launcher/login", R"({"nickname":"demo","password":"demo-pass"})", "application/json");
  EXPECT_TRUE(login);
  std::string token = Doc::parse(login->body)["token"];
  httplib::Headers auth{{"Authorization", "Bearer " + token}};
  auto files = cli.Get(("/api/launcher/servers/" + server_id + "/files").c_str(), auth);
  // The platform part of the path is fixed, so the java comparisons hold for a launcher running on
  // 64-bit x86 Linux.
  auto java = cli.Get(("/api/launcher/servers/" + server_id + "/java/linux-x86-64").c_str(), auth);
  EXPECT_TRUE(files && java);
  return {Doc::parse(files->body), Doc::parse(java->body)};
}

// Every command of the walk answers.
#define ASSERT_REPLY(reply, cmd) ASSERT_TRUE(reply) << cmd << ": no answer\n" << session.log()

// The account side alone: both second factors, the session across commands, the sign-out.
TEST(PlayRoadTest, SecondFactorSignInServerListAndSignOut) {
  // Declared before the service and the session: locals are destroyed in reverse order, so the
  // session is closed first, then the service, and the folders outlive both.
  test::TempDir appdata, home;
  DevServiceProcess service({}, home.path() / "service-stderr.txt");
  ASSERT_FALSE(service.base().empty()) << "the development service did not start";
  InvokeSession session(appdata.path(), home.path(), service.base());

  // Being signed out is a normal answer to check_auth, ok with false, while fetch_servers treats
  // it as a failure and returns a text.
  auto check = session.call("check_auth");
  ASSERT_REPLY(check, "check_auth");
  EXPECT_EQ(*check, (CommandReply{true, false}));
  auto refused = session.call("fetch_servers");
  ASSERT_REPLY(refused, "fetch_servers");
  EXPECT_EQ(*refused, (CommandReply{false, "Войдите в аккаунт"}));
  auto bad = session.call("login", {{"nickname", "demo"}, {"password", "nope"}, {"useBackup", false}});
  ASSERT_REPLY(bad, "login");
  EXPECT_EQ(*bad, (CommandReply{false, "Неверный логин или пароль"}));

  // The backup code instead of the authenticator's.
  auto challenge = session.call("login", {{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"useBackup", false}});
  ASSERT_TRUE(challenge);
  // A missing second factor is an answer, not an error. Comparing ordered_json objects also
  // compares the order of their keys, so "success" has to come before "requiresTwoFactor".
  EXPECT_EQ(*challenge, (CommandReply{true, {{"success", false}, {"requiresTwoFactor", true}}}));
  // The password goes along again with the code, and useBackup tells which kind of code "code"
  // holds.
  auto backup = session.call("login", {{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"code", "backup-2468"}, {"useBackup", true}});
  ASSERT_TRUE(backup);
  EXPECT_EQ(*backup, (CommandReply{true, {{"success", true}, {"requiresTwoFactor", false}}})) << session.log();
  auto signed_in = session.call("check_auth");
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(*signed_in, (CommandReply{true, true}));
  auto user = session.call("get_current_user");
  ASSERT_REPLY(user, "get_current_user");
  // The id is expected as a string, not a number. Since key order counts here as well, a reordered
  // but otherwise equal answer fails.
  EXPECT_EQ(*user, (CommandReply{true,
                                 {{"id", "1002"},
                                  {"nickname", "demo2fa"},
                                  {"role", {{"name", "admin"}, {"displayName", "Администратор"}, {"color", "#e0af68"}, {"priority", 100}}}}}));
  auto servers = session.call("fetch_servers");
  ASSERT_TRUE(servers);
  ASSERT_TRUE(servers->ok) << servers->value;
  // Has to stop the test on a mismatch: indexing a non-const JSON array past its end adds nulls
  // instead of failing.
  ASSERT_EQ(servers->value.size(), 2u);
  EXPECT_EQ(servers->value[0]["name"], "Emberwild");
  EXPECT_EQ(servers->value[1]["name"], "Duskforge");
  // Duskforge has no extras: all nine come back as null.
  EXPECT_EQ(servers->value[1]["extras"].size(), 9u);
  // operator[] on a non-const object inserts a missing key as null, so this line alone would pass
  // without the field. The count above shows the fields are really there, and it must stay first
  // because such an insertion would change it.
  EXPECT_TRUE(servers->value[1]["extras"]["javaMajor"].is_null());

  auto logout = session.call("logout");
  ASSERT_REPLY(logout, "logout");
  EXPECT_EQ(*logout, (CommandReply{true, nullptr}));
  // The same refusal as before the first sign-in shows that the logout took effect within the
  // running process, without a restart.
  auto after = session.call("fetch_servers");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, (CommandReply{false, "Войдите в аккаунт"}));
  auto nobody = session.call("check_auth");
  ASSERT_TRUE(nobody);
  EXPECT_EQ(*nobody, (CommandReply{true, false}));
  // Having no user is answered with null and counts as ok, unlike the refused server list.
  auto no_user = session.call("get_current_user");
  ASSERT_TRUE(no_user);
  EXPECT_EQ(*no_user, (CommandReply{true, nullptr}));
}

// The page's first call: no offer by default, the signed offer when the service makes one.
TEST(PlayRoadTest, UpdateCheckSeesTheServicesAnswer) {
  test::TempDir appdata, home;
  {
    // The inner block ends this service and session before the second pair starts, since both
    // pairs use the same two folders.
    DevServiceProcess service({}, home.path() / "service-stderr.txt");
    InvokeSession session(appdata.path(), home.path(), service.base());
    // Asked without any login before it: the update check has to work for a signed-out user.
    auto none = session.call("check_for_update");
    ASSERT_REPLY(none, "check_for_update");
    EXPECT_EQ(*none, (CommandReply{true, nullptr})) << session.log();
  }
  const fs::path key = source_dir() / "tests/fixtures/update-dev-key/private.pem";
  // Skipping leaves the test at this point; the check without an offer has already run and still
  // counts.
  if (!fs::exists(key)) GTEST_SKIP() << "no development signing key at " << key;
  DevServiceProcess offering({"--offer-update", "2.3.0", "--update-serial", "3"}, home.path() / "service-stderr.txt");
  ASSERT_FALSE(offering.base().empty());
  InvokeSession session(appdata.path(), home.path(), offering.base());
  auto offer = session.call("check_for_update");
  ASSERT_TRUE(offer);
  ASSERT_TRUE(offer->ok) << offer->value;
  EXPECT_EQ(offer->value["version"], "2.3.0");
  // The serial is passed to the service as text, "3", and has to reach the page as a number.
  EXPECT_EQ(offer->value["serial"], 3);
  EXPECT_EQ(offer->value["forceUpdate"], false);
  EXPECT_EQ(offer->value["url"], offering.base() + "/builds/Halvane%20Launcher.exe");
}

// One session carries the whole walk and later steps build on earlier ones: the launch needs the
// downloaded files, the guard needs a running game. Results that later steps rely on are therefore
// checked with ASSERT_.
TEST(PlayRoadTest, SignInDownloadPlayGuardStopAndSignOut) {
  test::TempDir appdata, home;
  DevServiceProcess service({}, home.path() / "service-stderr.txt");
  ASSERT_FALSE(service.base().empty()) << "the development service did not start";
  InvokeSession session(appdata.path(), home.path(), service.base());
  // The folder is named after the server's name, "Emberwild", while the commands identify the
  // server by its id, "emberwild".
  const fs::path game_dir = appdata.path() / "Halvane" / "updates" / "Emberwild";

  // Sign-in: the account asks for its second factor, then takes the code.
  auto first = session.call("login", {{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"code", nullptr}, {"useBackup", false}});
  ASSERT_REPLY(first, "login");
  ASSERT_TRUE(first->ok) << first->value;
  EXPECT_EQ(first->value, Doc({{"success", false}, {"requiresTwoFactor", true}}));
  auto wrong = session.call("login", {{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"code", "000000"}, {"useBackup", false}});
  ASSERT_TRUE(wrong);
  // A wrong code is a failure with a text, unlike the challenge before it, and it does not block
  // the correct code in the next call.
  EXPECT_EQ(*wrong, (CommandReply{false, "Неверный код подтверждения"}));
  auto second = session.call("login", {{"nickname", "demo2fa"}, {"password", "demo-pass"}, {"code", "246810"}, {"useBackup", false}});
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->ok) << second->value << "\n" << session.log();
  EXPECT_EQ(second->value, Doc({{"success", true}, {"requiresTwoFactor", false}}));
  auto user = session.call("get_current_user");
  ASSERT_REPLY(user, "get_current_user");
  ASSERT_TRUE(user->ok);
  EXPECT_EQ(user->value["nickname"], "demo2fa");
  EXPECT_EQ(user->value["role"]["name"], "admin");

  auto servers = session.call("fetch_servers");
  ASSERT_REPLY(servers, "fetch_servers");
  ASSERT_TRUE(servers->ok) << servers->value;
  ASSERT_EQ(servers->value.size(), 2u);
  EXPECT_EQ(servers->value[0]["name"], "Emberwild");
  EXPECT_EQ(servers->value[1]["name"], "Duskforge");
  EXPECT_EQ(servers->value[1]["iconName"], "");

  // Leftovers of an older install: one the list does not account for, one the rules protect.
  test::write_file(game_dir / "mods" / "stale-extra.jar", "old mod");
  // Both leftovers have to be in place before the download starts, as their fate is checked once
  // it has ended.
  test::write_file(game_dir / "saves" / "world" / "level.dat", "player data");

  // The answer comes when the download is over, hence the longer limit than the default 60 s.
  // Progress events that arrive meanwhile are stored by call() and can be inspected afterwards
  // without waiting.
  auto download = session.call("start_download", {{"options", {{"serverId", "emberwild"}, {"serverName", "Emberwild"}}}}, 120s);
  ASSERT_REPLY(download, "start_download");
  ASSERT_TRUE(download->ok) << download->value << "\n" << session.log();
  EXPECT_TRUE(download->value.is_null());

  const Published pub = published(service.base(), "emberwild");
  for (const auto& f : pub.files["files"]) {
    fs::path local = game_dir / f["path"].get<std::string>();
    // Ends the test on a missing file before fs::file_size is reached, which would throw for it.
    ASSERT_TRUE(fs::is_regular_file(local)) << local;
    EXPECT_EQ(fs::file_size(local), f["size"].get<uintmax_t>()) << local;
    // An entry without a hash can be checked for presence and size, but not for content.
    if (!f["hash"].is_null()) {
      // The server's list may spell its hashes in upper case, so they are lowered to match md5_of.
      // The java hashes further down are compared as published.
      EXPECT_EQ(md5_of(local), lower(f["hash"])) << local;
    }
  }
  EXPECT_FALSE(fs::exists(game_dir / "mods" / "stale-extra.jar")) << "the extra file was not removed";
  EXPECT_TRUE(fs::exists(game_dir / "saves" / "world" / "level.dat"));
  for (const auto& f : pub.java["files"]) {
    fs::path local = game_dir / "java" / f["path"].get<std::string>();
    ASSERT_TRUE(fs::is_regular_file(local)) << local;
    EXPECT_EQ(md5_of(local), f["hash"]) << local;
  }
  // Progress of both downloads, each ending complete with every file counted.
  for (const char* event : {"download_progress", "java_download_progress"}) {
    SCOPED_TRACE(event);
    // Without at least one event `last` would stay null and the comparisons below would say
    // nothing about progress.
    ASSERT_GT(session.count(event), 0u);
    Doc last;
    // Events are kept in order of arrival, so the last match is the final state of that download.
    for (const auto& [name, payload] : session.events())
      if (name == event) last = payload;
    EXPECT_EQ(last["completed"], true);
    EXPECT_EQ(last["downloadedFiles"], last["totalFiles"]);
  }
  EXPECT_NE(session.log().find("download: complete server=\"Emberwild\""), std::string::npos) << session.log();

  // The game: the stand-in java of the runtime, with the NeoForge argument list.
  auto launch = session.call("launch_game", {{"serverId", "emberwild"}, {"serverName", "Emberwild"}});
  ASSERT_REPLY(launch, "launch_game");
  ASSERT_TRUE(launch->ok) << launch->value << "\n" << session.log();
  ASSERT_TRUE(launch->value.is_number_unsigned());
  const unsigned pid = launch->value;
  // Works whether the event came before or after the launch answer: wait_event searches the stored
  // events first, then reads on.
  auto launched = session.wait_event("game_launched", 10s);
  ASSERT_TRUE(launched);
  EXPECT_EQ(*launched, Doc({{"pid", pid}, {"serverId", "emberwild"}, {"serverName", "Emberwild"}}));
  ASSERT_TRUE(session.wait_log("stand-in game: running", 15s)) << session.log();
  // Standard error is read by its own thread: its line may come after the standard-output ones.
  ASSERT_TRUE(session.wait_log("WARN stand-in game: a line on standard error server=\"Emberwild\"", 15s))
      << session.log();
  // One copy of the log serves all the argument checks, so it is taken after the game has reported
  // that it is running.
  const std::string log = session.log();
  for (const char* arg : {"-Xmx8G", "-Xms4G", "--add-modules=ALL-MODULE-PATH", "-p", "cpw.mods.bootstraplauncher.BootstrapLauncher",
                          "--launchTarget", "forgeclient", "--fml.fmlVersion", "4.0.42", "--fml.neoForgeVersion", "21.1.77",
                          "--fml.mcVersion", "--username", "demo2fa", "--assetIndex"}) {
    // The text on both sides makes the argument match as a whole: "-p" is found as "arg -p
    // server=", not as the start of a longer option.
    EXPECT_NE(log.find(std::string("stand-in game: arg ") + arg + " server=\"Emberwild\""), std::string::npos) << arg;
  }

  // A foreign jar in the mods folder ends the game: the warning first, then the end.
  test::write_file(game_dir / "mods" / "foreign-cheat.jar", "not ours");
  auto warning = session.wait_event("security_warning", 15s);
  ASSERT_TRUE(warning) << session.log();
  EXPECT_EQ(*warning, Doc({{"reason", "Игра закрыта: в папку mods добавлены посторонние файлы (foreign-cheat.jar)"},
                           {"serverId", "emberwild"},
                           {"serverName", "Emberwild"}}));
  auto exited = session.wait_event("game_exited", 10s);
  ASSERT_TRUE(exited);
  EXPECT_EQ((*exited)["pid"], pid);
  // Each wait_event looks for its own name and would succeed in either order, so the order is
  // checked through the positions in the event list.
  size_t warning_at = 0, exited_at = 0;
  for (size_t i = 0; i < session.events().size(); ++i) {
    if (session.events()[i].first == "security_warning") warning_at = i;
    if (session.events()[i].first == "game_exited") exited_at = i;
  }
  EXPECT_LT(warning_at, exited_at);
  // Signal 0 delivers nothing and just tests whether the process exists. A zombie would still be
  // found, so the ended game must also have been reaped.
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the game still runs";
  // Taken out again so that the next launch starts without the foreign jar.
  fs::remove(game_dir / "mods" / "foreign-cheat.jar");

  // Play again, then stop it by hand.
  auto again = session.call("launch_game", {{"serverId", "emberwild"}, {"serverName", "Emberwild"}});
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->ok) << again->value << "\n" << session.log();
  const unsigned pid2 = again->value;
  EXPECT_NE(pid2, pid);
  // The first launch's event was marked as taken, so this waits for the second one.
  ASSERT_TRUE(session.wait_event("game_launched", 10s));
  auto stop = session.call("stop_game", {{"pid", pid2}});
  ASSERT_REPLY(stop, "stop_game");
  ASSERT_TRUE(stop->ok) << stop->value;
  EXPECT_TRUE(stop->value.is_null());
  auto stopped = session.wait_event("game_exited", 10s);
  ASSERT_TRUE(stopped);
  // The pid ties this exit to the second game; the first game's exit event was already consumed
  // above.
  EXPECT_EQ(*stopped, Doc({{"pid", pid2}, {"serverId", "emberwild"}, {"serverName", "Emberwild"}}));
  // Ended by a signal, the game has no exit code.
  EXPECT_TRUE(session.wait_log("launch_game: process exited pid=" + std::to_string(pid2) + " code=None", 5s))
      << session.log();

  // Signed out, the list is refused.
  auto logout = session.call("logout");
  ASSERT_REPLY(logout, "logout");
  ASSERT_TRUE(logout->ok) << logout->value;
  auto after = session.call("fetch_servers");
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, (CommandReply{false, "Войдите в аккаунт"}));
  auto nobody = session.call("get_current_user");
  ASSERT_TRUE(nobody);
  EXPECT_EQ(*nobody, (CommandReply{true, nullptr}));
}

// The other server: sync policies, default optional-mod choices and the Legacy launch.
TEST(PlayRoadTest, PoliciesOptionalModsAndLegacyLaunch) {
  test::TempDir appdata, home;
  DevServiceProcess service({}, home.path() / "service-stderr.txt");
  ASSERT_FALSE(service.base().empty()) << "the development service did not start";
  InvokeSession session(appdata.path(), home.path(), service.base());
  const fs::path game_dir = appdata.path() / "Halvane" / "updates" / "Duskforge";

  // This account has no second factor, so the first login call already succeeds.
  auto login = session.call("login", {{"nickname", "demo"}, {"password", "demo-pass"}, {"useBackup", false}});
  ASSERT_REPLY(login, "login");
  ASSERT_EQ(*login, (CommandReply{true, {{"success", true}, {"requiresTwoFactor", false}}})) << session.log();
  auto servers = session.call("fetch_servers");  // also stores the default optional-mod choices
  ASSERT_TRUE(servers && servers->ok);

  test::write_file(game_dir / "mods" / "old-mod.jar", "removed: under cleanup");
  test::write_file(game_dir / "mods" / "user-own.jar", "kept: under cleanupExcept");
  test::write_file(game_dir / "resourcepacks" / "pack.zip", "kept: no cleanup pattern names it");
  test::write_file(game_dir / "options.txt", "lang:en_US\n");  // a once-file: the player's copy stays

  // Here "options" is a one-element array, ["duskforge"], not the object with serverId and
  // serverName sent in the other walk. The command has to accept this form too.
  auto download = session.call("start_download", {{"options", {"duskforge"}}}, 120s);
  ASSERT_REPLY(download, "start_download");
  ASSERT_TRUE(download->ok) << download->value << "\n" << session.log();

  EXPECT_FALSE(fs::exists(game_dir / "mods" / "old-mod.jar"));
  EXPECT_TRUE(fs::exists(game_dir / "mods" / "user-own.jar"));
  EXPECT_TRUE(fs::exists(game_dir / "resourcepacks" / "pack.zip"));
  EXPECT_EQ(test::read_file(game_dir / "options.txt"), "lang:en_US\n");
  EXPECT_TRUE(fs::exists(game_dir / "config" / "duskforge.cfg"));
  // "single" defaults to the marked mod; "multiple" enables only marked mods, and none is.
  EXPECT_TRUE(fs::exists(game_dir / "mods" / "optional" / "minimap-1.7.10.jar"));
  EXPECT_FALSE(fs::exists(game_dir / "mods" / "optional" / "worldmap-1.7.10.jar"));
  EXPECT_FALSE(fs::exists(game_dir / "mods" / "optional" / "shaders-lite-1.7.10.jar"));
  auto config = session.call("load_config");
  ASSERT_TRUE(config && config->ok);
  // dump() without an indent writes no spaces, so the pair can be found as text wherever it sits
  // in the configuration.
  EXPECT_NE(config->value.dump().find(R"("selectedModId":"minimap")"), std::string::npos) << config->value;
  const Published pub = published(service.base(), "duskforge");
  for (const auto& f : pub.java["files"])
    EXPECT_EQ(md5_of(game_dir / "java" / f["path"].get<std::string>()), f["hash"]) << f["path"];

  auto launch = session.call("launch_game", {{"serverId", "duskforge"}, {"serverName", "Duskforge"}});
  ASSERT_REPLY(launch, "launch_game");
  ASSERT_TRUE(launch->ok) << launch->value << "\n" << session.log();
  ASSERT_TRUE(session.wait_log("stand-in game: running", 15s)) << session.log();
  for (const char* arg : {"-XX:+UseConcMarkSweepGC", "net.minecraft.launchwrapper.Launch", "--tweakClass",
                          "cpw.mods.fml.common.launcher.FMLTweaker", "1.7.10", "demo"}) {
    EXPECT_NE(session.log().find(std::string("stand-in game: arg ") + arg + " server=\"Duskforge\""), std::string::npos)
        << arg;
  }
  // Searched without the server suffix, so any line beginning with this option counts. It belongs
  // to the argument list of the other server's launch and must not appear here.
  EXPECT_EQ(session.log().find("stand-in game: arg --launchTarget"), std::string::npos);
  // The pid is handed back as the JSON value that launch_game returned.
  auto stop = session.call("stop_game", {{"pid", launch->value}});
  ASSERT_TRUE(stop && stop->ok);
  auto exited = session.wait_event("game_exited", 10s);
  ASSERT_TRUE(exited);
  EXPECT_EQ((*exited)["serverId"], "duskforge");
}

}  // namespace
}  // namespace hv::e2e
