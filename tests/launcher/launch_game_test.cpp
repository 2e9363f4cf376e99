/*
 * Starts real child processes through the launcher and follows each from the first check to its
 * exit. The Launch fixture makes a game folder and a LaunchEnvironment; a test then runs the
 * launch, reads what the started java recorded, lets it exit and waits for the game_exited event.
 * Results are checked in several places: the returned pid or message, app events, the log, the
 * registry, the presence and the process's threads. Registry, presence and thread names belong to
 * the whole process, so a game left over from one test can disturb the next.
 */
#include "launcher/game_launcher.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "auth/session.hpp"
#include "core/json/record.hpp"
#include "core/logging/capture.hpp"
#include "discord/presence.hpp"
#include "launcher/fixture.hpp"
#include "launcher/game_folder_check.hpp"
#include "launcher/game_process.hpp"
#include "servers/service.hpp"

namespace hv::launcher {
// From launch_args_test.cpp: the NeoForge fixture and its exact argument list.
std::vector<std::string> neoforge_expected_args(const std::filesystem::path& g, const std::string& nickname);
// No header ties these declarations to their definitions, so both sides must be changed together.
// A different parameter list fails at link time, but a different return type may not be noticed.
const std::vector<std::string>& neoforge_fixture_libraries();

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Names of this process's threads right now.
std::vector<std::string> thread_names() {
  std::vector<std::string> out;
  // On Linux each entry here is one thread of this process, and its comm file holds the name
  // followed by a newline. The kernel keeps at most 15 characters of a name, so longer ones could
  // not be matched in full.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string name = test::read_file(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    out.push_back(name);
  }
  return out;
}
// Counts exact matches over the whole process, including threads that belong to games of earlier
// tests.
size_t threads_named(const std::string& name) {
  auto names = thread_names();
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// One launch with what it needs: folder, server, player and app. The fields are changed by tests
// before run(). The id should differ between tests, because the registry is shared.
struct Launch {
  // The body runs after the members are initialised, so t already exists although it is declared
  // below. The server gets no tags and version 1.7.10, which means the legacy style unless a test
  // changes it.
  explicit Launch(std::string id, test::GameFolderSpec spec = {}) : id(std::move(id)) {
    g = test::make_game_folder(t.path() / "updates" / "Srv", spec);
    server.name = "Srv";
    server.version = "1.7.10";
  }
  ~Launch() {
    // Leave no game running behind the test.
    for (const auto& [sid, pid] : registry_snapshot().running)
      if (sid == id) (void)stop_game(pid);
    // Waits until the id has left the registry, since stop_game can return before the exit is
    // handled. This body runs before the members are destroyed, so the game is gone before its
    // folder t is removed.
    test::wait_until([&] {
      for (const auto& r : registry_snapshot().running)
        if (r.first == id) return false;
      return true;
    });
  }
  // Both lookups capture this and read the fields when they are called, so the environment must
  // not outlive the fixture. The poll interval is copied instead, so a test has to set it before
  // run().
  LaunchEnvironment env() {
    LaunchEnvironment e;
    e.find_server = [this](const std::string& sid) -> std::optional<GameServer> {
      // Lets a test hold a launch in the middle of its preparation, at the point where the server
      // is looked up.
      if (block_lookup) block_lookup->wait();
      if (sid != id) return std::nullopt;
      return server;
    };
    e.nickname = [this] { return nickname; };
    e.mods_poll_interval = poll;
    return e;
  }
  Result<uint32_t, std::string> run(bool debug = false) { return launch_game_with(app, id, g, 8, debug, env()); }
  // Nothing here clears the recorded events, so this cannot tell a second exit of the same fixture
  // from the first.
  bool exited() const { return !app.events.named("game_exited").empty(); }

  std::string id;
  test::TempDir t;
  fs::path g;
  GameServer server;
  std::optional<std::string> nickname = std::string("Alex");
  // Not owned: the future must live until the lookup that waits on it has returned. Null means no
  // waiting.
  std::shared_future<void>* block_lookup = nullptr;
  std::chrono::milliseconds poll = MODS_POLL_INTERVAL;
  // Held by reference, so destroying the fixture does not destroy the app that launch threads
  // report to.
  HeadlessApp& app = test::leaked_app();
};

TEST(LaunchGameTest, LegacyGameRunsForwardsOutputAndEndsNormally) {
  Launch l("lg-legacy", test::GameFolderSpec::with_libraries({"net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar"}));
  // The bundled java arrives without its execute bit.
  fs::permissions(l.g / "java/bin/java", fs::perms::owner_read | fs::perms::owner_write);
  log::Capture cap;
  auto pid = l.run();
  ASSERT_TRUE(pid) << pid.error();

  auto lines = test::recorded_lines(l.g);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "cwd=" + l.g.string());
  // Built with the same function the launcher uses, so this checks that the arguments reach the
  // process unchanged. Their exact content is checked in the argument tests.
  auto expected = build_launch_args(l.server, GameLayout{l.g}, 8, std::string("Alex")).value();
  EXPECT_EQ(test::recorded_args(l.g), expected);
  struct stat st {};
  ::stat((l.g / "java/bin/java").c_str(), &st);
  // The launch itself must have given the owner the execute bit, as it was taken away above.
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  auto starting = cap.find("launch_game: starting");
  ASSERT_TRUE(starting);
  EXPECT_EQ(log::field(*starting, "server"), "Srv");
  EXPECT_EQ(log::field(*starting, "id"), "lg-legacy");
  EXPECT_EQ(log::field(*starting, "debug_mode"), "false");
  EXPECT_EQ(log::field(*cap.find("launch_game: using bundled Java"), "java"), (l.g / "java/bin/java").string());
  auto spawned = cap.find("launch_game: process spawned");
  ASSERT_TRUE(spawned);
  EXPECT_EQ(log::field(*spawned, "pid"), std::to_string(pid.value()));
  EXPECT_EQ(log::field(*spawned, "server"), "Srv");
  EXPECT_TRUE(cap.find("mods_monitor: watching"));

  auto launched = l.app.events.named("game_launched");
  ASSERT_EQ(launched.size(), 1u);
  // Compared as text, which fixes the key names, their order and the pid being a number.
  EXPECT_EQ(json::dump_compact(launched[0].payload),
            "{\"pid\":" + std::to_string(pid.value()) + ",\"serverId\":\"lg-legacy\",\"serverName\":\"Srv\"}");
  EXPECT_TRUE(test::is_registered(pid.value()));
  EXPECT_EQ(PRESENCE->snapshot().details, "Alex");
  EXPECT_EQ(PRESENCE->snapshot().state, "Играет на Srv");
  EXPECT_EQ(l.run().error(), "Игра для сервера lg-legacy уже запущена");
  // Each game has one thread waiting for it and one watching its mods folder. The counts cover the
  // whole process, so another game still running would make them 2.
  EXPECT_EQ(threads_named("game-wait"), 1u);
  EXPECT_EQ(threads_named("mods-watch"), 1u);

  // Output is forwarded by other threads and may arrive after run() has returned. The two streams
  // have no fixed order between them, so the wait asks for a line from each.
  ASSERT_TRUE(test::wait_until([&] { return cap.find("stderr line").has_value() && cap.find("stdout line two"); }));
  auto out = cap.find("stdout line one");
  ASSERT_TRUE(out);
  EXPECT_EQ(out->target, "game_stdout");
  EXPECT_EQ(log::field(*out, "server"), "Srv");
  EXPECT_EQ(cap.find("stderr line")->target, "game_stderr");

  test::let_game_exit(l.g, 0);
  ASSERT_TRUE(test::wait_until([&] { return l.exited(); }));
  EXPECT_EQ(log::field(*cap.find("launch_game: process exited"), "code"), "Some(0)");
  // Checked without waiting: by the time game_exited is visible, the exit is logged and the pid is
  // out of the registry. Whoever reacts to the event can start the game again.
  EXPECT_FALSE(test::is_registered(pid.value()));
  // The presence may change only after the event, so this needs a wait of its own.
  ASSERT_TRUE(test::wait_until([] { return PRESENCE->snapshot().details == "В лаунчере"; }));
  EXPECT_TRUE(cap.find("mods_monitor: stopped"));
  for (const auto& e : cap.events()) EXPECT_EQ(e.message.find("bad"), std::string::npos);
  // The pid of an ended game can be given to another process by the system, so it has to be
  // refused here.
  EXPECT_EQ(stop_game(pid.value()).error(), "Игра уже закрыта");
}

// Unlike the legacy test, this compares with the handwritten list, so builder and process start
// are checked together. The version is set before run(), because without tags it alone selects the
// NeoForge style.
TEST(LaunchGameTest, NeoForgeCommandLineEntryByEntry) {
  Launch l("lg-neo", test::GameFolderSpec::with_libraries(neoforge_fixture_libraries()));
  l.server.version = "1.21.1";
  l.nickname = "Neo";
  auto pid = l.run();
  ASSERT_TRUE(pid) << pid.error();
  auto actual = test::recorded_args(l.g);
  auto expected = neoforge_expected_args(l.g, "Neo");
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "entry " << i;
  test::let_game_exit(l.g, 0);
  ASSERT_TRUE(test::wait_until([&] { return l.exited(); }));
}

TEST(LaunchGameTest, SecondLaunchWhileTheFirstIsStillPreparing) {
  Launch l("lg-twice");
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  l.block_lookup = &gate;
  // The async policy is needed: a deferred call would not start until first.get(), and the wait
  // below would not see the id.
  auto first = std::async(std::launch::async, [&] { return l.run(); });
  // The id enters the launching list before the server lookup, so it is visible while the first
  // launch is held at the gate.
  ASSERT_TRUE(test::wait_until([&] {
    auto s = registry_snapshot().launching;
    return std::find(s.begin(), s.end(), "lg-twice") != s.end();
  }));
  // The second call never reaches the lookup: the guard refuses it first.
  EXPECT_EQ(launch_game_with(l.app, "lg-twice", l.g, 8, false, LaunchEnvironment{}).error(),
            "Игра для сервера lg-twice уже запущена");
  // Opens the gate; the refused second call must not have harmed the first, which now goes on to
  // return a pid.
  release.set_value();
  auto pid = first.get();
  ASSERT_TRUE(pid) << pid.error();
  test::let_game_exit(l.g, 0);
  ASSERT_TRUE(test::wait_until([&] { return l.exited(); }));
}

TEST(LaunchGameTest, FailuresBeforeTheStartLeaveTheIdFree) {
  Launch l("lg-fail");
  fs::remove_all(l.g / "natives");
  log::Capture cap;
  std::string natives_msg =
      "Папка с нативными библиотеками не найдена: " + (l.g / "natives" / "mustdie" / "x86-64").string();
  EXPECT_EQ(l.run().error(), natives_msg);
  EXPECT_EQ(l.run().error(), natives_msg);  // not "already running"

  // The folder is put back so that the absent player name is the one thing left to fail.
  fs::create_directories(l.g / "natives" / "mustdie" / "x86-64");
  l.nickname.reset();
  EXPECT_EQ(l.run().error(), "Пользователь не авторизован");
  // The record file is written by the started java, so its absence shows that no process ran.
  EXPECT_FALSE(fs::exists(l.g / "java-record.txt"));

  // The environment knows just "lg-fail". The same text is returned to the caller and, behind a
  // prefix, logged as an error.
  EXPECT_EQ(launch_game_with(l.app, "lg-unknown", l.g, 8, false, l.env()).error(), "Сервер с ID lg-unknown не найден");
  auto err = cap.find("launch_game: server fetch failed: Сервер с ID lg-unknown не найден");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->level, log::Level::Error);

  auto snap = registry_snapshot();
  for (const char* id : {"lg-fail", "lg-unknown"}) {
    EXPECT_EQ(std::count(snap.launching.begin(), snap.launching.end(), id), 0);
  }
  // Failed launches report through their return value; the app sees no game_launched or
  // game_exited for them.
  EXPECT_TRUE(l.app.events.events().empty());
}

// Java splits its class and module paths at ":" here, so a game folder holding one is refused
// before anything starts, and the launch can be tried again at once.
TEST(LaunchGameTest, GameFolderWithThePathListSeparatorIsRefusedBeforeJava) {
  // The character is tried inside a folder name, at its end and as the whole name.
  for (const char* picked : {"Minecraft: Modpacks", "games:", ":"}) {
    // The same id is used in each round, which works because a refused launch gives it back.
    Launch l("lg-colon");
    l.g = test::make_game_folder(l.t.path() / picked / "updates" / "Srv", {});
    std::string expected = "Папка игры " + l.g.string() +
                           " содержит символ «:», с которым Java не может запустить игру. Выберите в настройках "
                           "папку без этого символа";
    EXPECT_EQ(l.run().error(), expected) << picked;
    EXPECT_EQ(l.run().error(), expected) << picked;  // not "already running"
    EXPECT_FALSE(fs::exists(l.g / "java-record.txt")) << picked;
    auto snap = registry_snapshot();
    EXPECT_EQ(std::count(snap.launching.begin(), snap.launching.end(), "lg-colon"), 0);
    EXPECT_TRUE(l.app.events.named("game_launched").empty());
  }
}

// The platform description decides: where the separator cannot be part of a name (Windows),
// nothing is refused.
TEST(LaunchGameTest, OnlyThePlatformsRefusedCharactersCount) {
  // Nothing is created at this path, so the answer comes from the text of the path, not from the
  // disk.
  const fs::path colon = "/media/games/Minecraft: Modpacks/updates/Srv";
  EXPECT_EQ(platform::TARGET.refused_in_game_folder, ":");
  EXPECT_TRUE(game_folder_refusal(colon));
  EXPECT_FALSE(game_folder_refusal(colon, ""));
  // The same path with a semicolon is accepted, because without a second argument the platform's
  // own set applies, and here that is ":".
  EXPECT_FALSE(game_folder_refusal("/media/games/Minecraft; Modpacks/updates/Srv"));
  EXPECT_FALSE(game_folder_refusal("/home/a/.halvane/updates/Srv"));
}

TEST(LaunchGameTest, SystemJavaWhenTheBundledOneIsTooDeep) {
  // Counted from the java folder, a/jre/bin/java is at depth 4, one deeper than the search goes,
  // so the launch falls back to java from PATH.
  Launch l("lg-system", test::GameFolderSpec::with_java_at("java/a/jre/bin/java"));
  log::Capture cap;
  {
    test::TempDir empty;
    // With an empty folder as PATH no system java can be found either, and the start itself fails.
    // The inner block limits this setting to the failing launch.
    test::EnvGuard path("PATH", empty.path().string());
    auto failed = l.run();
    ASSERT_FALSE(failed);
    // rfind with position 0 tests for a prefix. The remainder of the message comes from the failed
    // start and is not fixed here.
    EXPECT_EQ(failed.error().rfind("Ошибка при запуске игры: ", 0), 0u) << failed.error();
  }
  EXPECT_TRUE(cap.find("launch_game: using system Java"));
  EXPECT_FALSE(cap.find("launch_game: using bundled Java"));

  // Copied into a string because the pointer from getenv may become invalid once the environment
  // changes. The fallback matters too: a string must not be built from a null pointer.
  std::string old = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  // The test's java folder comes first, so it wins over a java installed on the machine.
  test::EnvGuard path("PATH", test::stand_in_java().parent_path().string() + ":" + old);
  auto pid = l.run();
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_EQ(test::recorded_lines(l.g)[0], "cwd=" + l.g.string());
  test::let_game_exit(l.g, 0);
  ASSERT_TRUE(test::wait_until([&] { return l.exited(); }));
}

TEST(LaunchGameTest, StopGameTwice) {
  Launch l("lg-stop");
  log::Capture cap;
  auto pid = l.run();
  ASSERT_TRUE(pid) << pid.error();
  test::recorded_lines(l.g);
  // The first stop succeeds; the same pid after the exit gives an error, as with a game that ended
  // by itself.
  EXPECT_TRUE(stop_game(pid.value()));
  ASSERT_TRUE(test::wait_until([&] { return l.exited(); }));
  // Killed: ended by a signal, so the wait reports no exit code.
  EXPECT_EQ(log::field(*cap.find("launch_game: process exited"), "code"), "None");
  EXPECT_EQ(stop_game(pid.value()).error(), "Игра уже закрыта");
  EXPECT_TRUE(l.run());  // free again
  // No wait for exited() here, since the first exit already made it true. The fixture's destructor
  // waits for the second game.
  test::let_game_exit(l.g, 0);
}

TEST(LaunchGameTest, DebugModeForwardsNothing) {
  // Output threads of earlier games end shortly after their pipes close.
  ASSERT_TRUE(test::wait_until([] { return threads_named("game-output") == 0; }));
  Launch l("lg-debug");
  log::Capture cap;
  auto pid = l.run(true);
  ASSERT_TRUE(pid) << pid.error();
  test::recorded_lines(l.g);
  // The count is exact because the wait at the start made sure that no such thread was left from
  // earlier games.
  EXPECT_EQ(threads_named("game-output"), 0u);
  EXPECT_EQ(log::field(*cap.find("launch_game: starting"), "debug_mode"), "true");
  test::let_game_exit(l.g, 0);
  ASSERT_TRUE(test::wait_until([&] { return l.exited(); }));
  // Checked after the exit, so it covers output written at any time while the game ran.
  for (const auto& e : cap.events()) {
    EXPECT_NE(e.target, "game_stdout");
    EXPECT_NE(e.target, "game_stderr");
  }
}

TEST(LaunchGameTest, OutputThreadsRunBesideTheGame) {
  ASSERT_TRUE(test::wait_until([] { return threads_named("game-output") == 0; }));
  Launch l("lg-threads");
  auto pid = l.run();
  ASSERT_TRUE(pid) << pid.error();
  test::recorded_lines(l.g);
  // One thread for each of the two streams, stdout and stderr.
  EXPECT_EQ(threads_named("game-output"), 2u);
  test::let_game_exit(l.g, 0);
  ASSERT_TRUE(test::wait_until([&] { return l.exited(); }));
  // These threads may outlast the game_exited event for a moment, hence the wait instead of a
  // direct check.
  EXPECT_TRUE(test::wait_until([&] { return threads_named("game-output") == 0; }));
}

TEST(LaunchGameTest, ForeignJarInModsEndsTheGameBeforeGameExited) {
  // The second place shows that subfolders of mods are watched too. The id then contains slashes,
  // so it must be handled as plain text and not as a path.
  for (const char* where : {"dropped.jar", "sub/dir/dropped.jar"}) {
    SCOPED_TRACE(where);
    Launch l(std::string("lg-mods-") + where, test::GameFolderSpec::with_mods({"allowed.jar"}));
    log::Capture cap;
    auto pid = l.run();
    ASSERT_TRUE(pid) << pid.error();
    test::recorded_lines(l.g);
    // The clock starts before the file is created. The wait allows 5 seconds but the limit is 3,
    // so a reaction that is merely slow fails on the time check and not as a missing exit.
    auto dropped_at = std::chrono::steady_clock::now();
    test::touch(l.g / "mods" / where);
    ASSERT_TRUE(test::wait_until([&] { return l.exited(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - dropped_at, 3s);

    auto events = l.app.events.events();
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.event);
    // The order is part of the contract: the warning must come before game_exited, so that the
    // reason is known when the exit is reported.
    EXPECT_EQ(names, (std::vector<std::string>{"game_launched", "security_warning", "game_exited"}));
    // The reason names the file without its subfolder, so both rounds expect "dropped.jar". The
    // raw strings use the delimiter x because the text itself contains a closing bracket followed
    // by a quote, which would end a plain raw string.
    EXPECT_EQ(json::dump_compact(events[1].payload),
              std::string(R"x({"reason":"Игра закрыта: в папку mods добавлены посторонние файлы (dropped.jar)",)x") +
                  R"x("serverId":")x" + l.id + R"x(","serverName":"Srv"})x");
    // The game was ended by a signal, so there is no exit code, the same as after stop_game.
    EXPECT_EQ(log::field(*cap.find("launch_game: process exited"), "code"), "None");
  }
}

TEST(LaunchGameTest, UpperCaseJarIsIgnoredAndDotlessJarIsNot) {
  Launch l("lg-mods-case");
  // Has to be set before run(), which copies it into the environment.
  l.poll = 200ms;
  auto pid = l.run();
  ASSERT_TRUE(pid) << pid.error();
  test::recorded_lines(l.g);
  test::touch(l.g / "mods/MOD.JAR");
  // 800 ms is four polling intervals of 200 ms, enough for the watcher to have looked at MOD.JAR
  // and left the game alone.
  std::this_thread::sleep_for(800ms);
  EXPECT_FALSE(l.exited());
  EXPECT_TRUE(test::is_registered(pid.value()));
  // The match is on the lower-case ending "jar" without needing a dot. The warning must name this
  // file alone, although MOD.JAR is still in the folder.
  test::touch(l.g / "mods/fakejar");
  ASSERT_TRUE(test::wait_until([&] { return l.exited(); }, 5s));
  auto warnings = l.app.events.named("security_warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].payload["reason"], "Игра закрыта: в папку mods добавлены посторонние файлы (fakejar)");
}

}  // namespace
}  // namespace hv::launcher


namespace hv::launcher {
namespace {

// Takes the public entry point, where server and player come from the caches instead of a
// LaunchEnvironment. The NeoForge tag decides the style here, as the version 1.20.1 would not.
TEST(LaunchGameTest, ServerFromTheCacheAndNicknameFromTheProfile) {
  test::TempDir t;
  fs::path g = test::make_game_folder(t.path() / "updates" / "Cached", test::GameFolderSpec{});
  auto& app = test::leaked_app();
  ServersCache cache;
  Server s;
  s.id = "lg-cache";
  s.name = "Cached";
  s.version = "1.20.1";
  s.tags = {"NeoForge"};
  s.extras.jvm_args = std::vector<std::string>{"-Dfrom.extras=1"};
  s.extras.fml_version = "9.9";
  // The same generation goes into the server store and the profile below, so both belong to the
  // current session.
  uint64_t gen = SESSION_GENERATION.load();
  store_servers(cache, gen, {s});

  // Server ids are matched with their case, so the upper-case form is unknown.
  EXPECT_EQ(launch_game(app, "LG-CACHE", g, 4, false, cache).error(), "Сервер с ID LG-CACHE не найден");
  // The profile cache is shared by the process and may already be filled, so the signed-out case
  // is tested just when it is empty.
  if (!cached_profile()) {
    EXPECT_EQ(launch_game(app, "lg-cache", g, 4, false, cache).error(), "Пользователь не авторизован");
  }
  User user;
  user.id = "u1";
  user.nickname = "CachedPlayer";
  ASSERT_TRUE(cache_profile_if_current(Session{"", gen}, user));

  auto pid = launch_game(app, "lg-cache", g, 4, false, cache);
  ASSERT_TRUE(pid) << pid.error();
  auto args = test::recorded_args(g);
  EXPECT_EQ(args, build_launch_args(game_server_from(s), GameLayout{g}, 4, std::string("CachedPlayer")).value());
  // Guards the access to args[6]. Entries 0 and 1 are the heap options and 2 to 5 the head, so 6
  // is the first option given by the server.
  ASSERT_GE(args.size(), 7u);
  EXPECT_EQ(args[6], "-Dfrom.extras=1");  // NeoForge head (4 entries) after the heap options
  EXPECT_NE(std::find(args.begin(), args.end(), "CachedPlayer"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "9.9"), args.end());
  // This test has no Launch fixture to stop the game, so it must let the game exit and wait for
  // that itself before the folder is removed.
  test::let_game_exit(g, 0);
  ASSERT_TRUE(test::wait_until([&] { return !app.events.named("game_exited").empty(); }));
}

}  // namespace
}  // namespace hv::launcher
