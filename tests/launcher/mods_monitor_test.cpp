#include "launcher/mods_monitor.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "core/json/record.hpp"
#include "core/logging/capture.hpp"
#include "launcher/fixture.hpp"
#include "launcher/game_process.hpp"

namespace hv::launcher {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kFastPoll = 100ms;

TEST(ModsSnapshotTest, NamesOfRegularFilesAtAnyDepth) {
  test::TempDir t;
  fs::path mods = t.path() / "mods";
  for (const char* f : {"a.jar", "sub/deeper/b.jar", "sub/a.jar", "readme.txt", "bad-\xff.jar"}) test::touch(mods / f);
  fs::create_directories(mods / "folder.jar");
  test::touch(t.path() / "outside/hidden.jar");
  fs::create_directory_symlink(t.path() / "outside", mods / "link");            // not walked into
  fs::create_symlink(t.path() / "outside/hidden.jar", mods / "linked-file.jar");  // a regular file through the link
  auto scan = mods_snapshot(mods);
  EXPECT_EQ(scan.names, (ModsSnapshot{"a.jar", "b.jar", "linked-file.jar", "readme.txt"}));
  EXPECT_FALSE(scan.skipped);
  auto none = mods_snapshot(t.path() / "none");
  EXPECT_TRUE(none.names.empty());
  EXPECT_TRUE(none.skipped);
}

TEST(ModsSnapshotTest, AnUnreadableSubfolderIsSkippedAndReported) {
  test::TempDir t;
  fs::path mods = t.path() / "mods";
  for (const char* f : {"a.jar", "locked/b.jar", "vanishing/c.jar", "z/d.jar"}) test::touch(mods / f);
  auto scan = mods_snapshot(mods, [&](std::string_view rel) {
    if (rel == "vanishing") fs::remove_all(mods / "vanishing");
    return rel != "locked";
  });
  EXPECT_EQ(scan.names, (ModsSnapshot{"a.jar", "d.jar"}));
  EXPECT_TRUE(scan.skipped);
}

TEST(ModsSnapshotTest, ForeignJarRules) {
  ModsSnapshot snap{"known.jar"};
  struct Case {
    const char* name;
    bool foreign;
  };
  const Case cases[] = {{"known.jar", false}, {"new.jar", true}, {"MOD.JAR", false}, {"fakejar", true},
                        {"readme.txt", false}, {"jar", true},     {"x.Jar", false}};
  for (const auto& c : cases) EXPECT_EQ(is_foreign_jar(c.name, snap), c.foreign) << c.name;
  EXPECT_EQ(find_foreign_jars({"z.jar", "known.jar", "B.jar", "a.txt", "a.jar"}, snap),
            (std::vector<std::string>{"B.jar", "a.jar", "z.jar"}));
}

TEST(ModsSnapshotTest, ReasonTexts) {
  const std::string head = "Игра закрыта: в папку mods добавлены посторонние файлы ";
  EXPECT_EQ(foreign_jars_reason({"a.jar"}), head + "(a.jar)");
  EXPECT_EQ(foreign_jars_reason({"a.jar", "b.jar", "c.jar"}), head + "(a.jar, b.jar, c.jar)");
  EXPECT_EQ(foreign_jars_reason({"a.jar", "b.jar", "c.jar", "d.jar"}), head + "(a.jar, b.jar, c.jar и ещё 1)");
  EXPECT_EQ(foreign_jars_reason({"1.jar", "2.jar", "3.jar", "4.jar", "5.jar"}), head + "(1.jar, 2.jar, 3.jar и ещё 2)");
  EXPECT_EQ(json::dump_compact(security_warning_json({"id1", "Srv", "why"})),
            R"({"reason":"why","serverId":"id1","serverName":"Srv"})");
}

// A real running game registered under `id`, in `dir`.
struct RunningStandIn {
  RunningStandIn(const fs::path& dir, const std::string& id) : dir(dir) {
    auto c = platform::system_process_launcher().start({test::stand_in_java(), {}, dir, false});
    child = std::move(c).value();
    pid = child.id();
    (void)register_game(acquire_launch_guard(id).value(), child);
    test::recorded_lines(dir);
  }
  ~RunningStandIn() {
    if (!ended) {
      (void)child.handle.terminate(1);
      (void)child.handle.wait();
    }
    unregister_game(pid);
  }
  bool killed_within(std::chrono::milliseconds limit) {
    auto r = child.handle.wait_for(limit);
    if (!r || !r.value()) return false;
    ended = true;
    return !child.handle.wait().value().code.has_value();
  }
  fs::path dir;
  platform::ChildProcess child;
  uint32_t pid = 0;
  bool ended = false;
};

TEST(ModsMonitorTest, NoMonitorWithoutModsFolder) {
  test::TempDir t;
  log::Capture cap;
  EXPECT_FALSE(start_mods_monitor(test::leaked_app(), {1, "x", "X"}, t.path(), kFastPoll));
  auto e = cap.find("mods_monitor: mods folder not found, skipping");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->target, "halvane_lib::launcher::mods_monitor");
  EXPECT_EQ(log::field(*e, "path"), (t.path() / "mods").string());
  test::touch(t.path() / "mods");  // a file, not a folder
  EXPECT_FALSE(start_mods_monitor(test::leaked_app(), {1, "x", "X"}, t.path(), kFastPoll));
  EXPECT_TRUE(cap.find("mods_monitor: watch failed: not a folder: " + (t.path() / "mods").string()));
}

TEST(ModsMonitorTest, HarmlessChangesThenAForeignJarStopsTheGame) {
  test::TempDir t;
  fs::path mods = t.path() / "mods";
  test::touch(mods / "allowed.jar");
  test::touch(mods / "later-removed.jar");
  RunningStandIn game(t.path(), "mon-a");
  auto& app = test::leaked_app();
  log::Capture cap;
  auto monitor = start_mods_monitor(app, {game.pid, "mon-a", "Srv"}, t.path(), kFastPoll);
  ASSERT_TRUE(monitor);
  EXPECT_EQ(log::field(*cap.find("mods_monitor: initial mods snapshot"), "count"), "2");
  EXPECT_TRUE(cap.find("mods_monitor: watching"));

  test::write_file(mods / "allowed.jar", "new content, same name");  // not detected
  test::touch(mods / "readme.txt");
  test::touch(mods / "MOD.JAR");
  fs::remove(mods / "later-removed.jar");
  std::this_thread::sleep_for(kFastPoll * 5);
  EXPECT_FALSE(game.killed_within(0ms));

  // Gone at a clean rescan, so coming back makes it foreign; with four more, three are named.
  // Staged outside and moved in at once, so one rescan sees all five.
  for (const char* f : {"later-removed.jar", "sub/e.jar", "d.jar", "c.jar", "fakejar"}) test::touch(t.path() / "stage" / f);
  fs::rename(t.path() / "stage", mods / "batch");
  EXPECT_TRUE(game.killed_within(3s));
  ASSERT_TRUE(test::wait_until([&] { return !app.events.named("security_warning").empty(); }));
  monitor.reset();
  auto warnings = app.events.named("security_warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].payload["reason"],
            "Игра закрыта: в папку mods добавлены посторонние файлы (c.jar, d.jar, e.jar и ещё 2)");
  EXPECT_EQ(warnings[0].payload["serverId"], "mon-a");
  EXPECT_EQ(warnings[0].payload["serverName"], "Srv");
  auto detected = cap.find("mods_monitor: unauthorised jars detected — killing game");
  ASSERT_TRUE(detected);
  EXPECT_EQ(detected->level, log::Level::Warn);
  EXPECT_EQ(log::field(*detected, "files"), R"(["c.jar", "d.jar", "e.jar", "fakejar", "later-removed.jar"])");
  EXPECT_EQ(log::field(*cap.find("mods_monitor: stopped"), "pid"), std::to_string(game.pid));
}

TEST(ModsMonitorTest, FailedStopIsLoggedAndRetriedUntilStopped) {
  test::TempDir t;
  fs::create_directories(t.path() / "mods");
  auto& app = test::leaked_app();
  log::Capture cap;
  // No game is registered under this pid: stop_game fails every time.
  auto monitor = start_mods_monitor(app, {4000000001u, "mon-b", "Srv"}, t.path(), kFastPoll);
  ASSERT_TRUE(monitor);
  test::touch(t.path() / "mods/x.jar");
  ASSERT_TRUE(test::wait_until([&] { return cap.find("mods_monitor: stop_game failed: Игра уже закрыта").has_value(); }));
  test::touch(t.path() / "mods/y.jar");
  ASSERT_TRUE(test::wait_until([&] { return cap.count("mods_monitor: stop_game failed: Игра уже закрыта") >= 2; }));
  EXPECT_EQ(cap.find("mods_monitor: stop_game failed: Игра уже закрыта")->level, log::Level::Error);
  EXPECT_FALSE(cap.find("mods_monitor: stopped"));
  monitor.reset();  // the stop request ends the loop
  EXPECT_TRUE(cap.find("mods_monitor: stopped"));
  EXPECT_TRUE(app.events.named("security_warning").empty());
}

// A gate on the monitor's walk that refuses the folder `rel` while `refusing` holds, and counts
// how often the walk asked about it.
// how often the walk asked about it; `refuse_next` refuses that many asks besides.
struct SwitchableGate {
  explicit SwitchableGate(std::string rel) : rel(std::move(rel)) {}
  FolderGate gate() {
    return [this](std::string_view asked) {
      if (asked != rel) return true;
      ++asked_count;
      int next = refuse_next.load();
      while (next > 0 && !refuse_next.compare_exchange_weak(next, next - 1)) {
      }
      return !refusing.load() && next <= 0;
    };
  }
  std::string rel;
  std::atomic<bool> refusing{false};
  std::atomic<int> refuse_next{0};
  std::atomic<int> asked_count{0};
};

TEST(ModsMonitorTest, ARescanThatSkippedAFolderKeepsTheSnapshot) {
  test::TempDir t;
  fs::path mods = t.path() / "mods";
  test::touch(mods / "own.jar");
  test::touch(mods / "pack/own-deep.jar");
  RunningStandIn game(t.path(), "mon-d");
  auto& app = test::leaked_app();
  SwitchableGate pack("pack");
  auto monitor = start_mods_monitor(app, {game.pid, "mon-d", "Srv"}, t.path(), kFastPoll, pack.gate());
  ASSERT_TRUE(monitor);
  ASSERT_EQ(pack.asked_count, 1);  // the initial snapshot read it

  // A rescan that cannot read pack/ sees no foreign jar, and must not forget own-deep.jar.
  pack.refusing = true;
  test::touch(mods / "notes.txt");
  ASSERT_TRUE(test::wait_until([&] { return pack.asked_count >= 2; }));
  pack.refusing = false;
  int asked = pack.asked_count;
  test::touch(mods / "more-notes.txt");
  ASSERT_TRUE(test::wait_until([&] { return pack.asked_count > asked; }));  // a full rescan ran

  // Only a jar that is really new ends the game, and only it is named.
  test::touch(mods / "foreign.jar");
  EXPECT_TRUE(game.killed_within(5s));
  ASSERT_TRUE(test::wait_until([&] { return !app.events.named("security_warning").empty(); }));
  monitor.reset();
  EXPECT_EQ(app.events.named("security_warning")[0].payload["reason"],
            "Игра закрыта: в папку mods добавлены посторонние файлы (foreign.jar)");
}

TEST(ModsMonitorTest, ARescanThatSkippedAFolderStillEndsTheGameForAForeignJar) {
  test::TempDir t;
  fs::path mods = t.path() / "mods";
  test::touch(mods / "own.jar");
  test::touch(mods / "pack/own-deep.jar");
  RunningStandIn game(t.path(), "mon-e");
  auto& app = test::leaked_app();
  SwitchableGate pack("pack");
  auto monitor = start_mods_monitor(app, {game.pid, "mon-e", "Srv"}, t.path(), kFastPoll, pack.gate());
  ASSERT_TRUE(monitor);
  pack.refusing = true;
  test::touch(mods / "cheat.jar");
  EXPECT_TRUE(game.killed_within(5s));
  ASSERT_TRUE(test::wait_until([&] { return !app.events.named("security_warning").empty(); }));
  monitor.reset();
  EXPECT_EQ(app.events.named("security_warning")[0].payload["reason"],
            "Игра закрыта: в папку mods добавлены посторонние файлы (cheat.jar)");
}

// Waits until a change made now has been rescanned and decided on: two changes, each waited for
// until a rescan has read `pack`, so the first one's decision is over.
void settle(const fs::path& mods, SwitchableGate& pack) {
  for (const char* name : {"settle-1.txt", "settle-2.txt"}) {
    int asked = pack.asked_count;
    test::touch(mods / name);
    ASSERT_TRUE(test::wait_until([&] { return pack.asked_count > asked; })) << name;
  }
}

// A first snapshot that could not read a subfolder must not turn the jars in it into foreign ones
// once it reads fine: the snapshot is taken again until one is complete, or, when none is, the
// first complete rescan becomes the snapshot. Either way a really new jar still ends the game.
TEST(ModsMonitorTest, AFirstSnapshotThatSkippedAFolderEndsNoGameForThePlayersOwnJars) {
  struct Case {
    const char* label;
    bool refuse_every_try;  // else only the snapshot taken at the start misses pack/
  };
  for (const Case c : {Case{"taken again", false}, Case{"none complete", true}}) {
    SCOPED_TRACE(c.label);
    test::TempDir t;
    fs::path mods = t.path() / "mods";
    test::touch(mods / "own.jar");
    test::touch(mods / "pack/own-deep.jar");
    RunningStandIn game(t.path(), std::string("mon-g-") + (c.refuse_every_try ? "1" : "0"));
    auto& app = test::leaked_app();
    log::Capture cap;
    SwitchableGate pack("pack");
    pack.refusing = c.refuse_every_try;
    pack.refuse_next = 1;
    auto monitor = start_mods_monitor(app, {game.pid, "mon-g", "Srv"}, t.path(), kFastPoll, pack.gate());
    ASSERT_TRUE(monitor);
    EXPECT_EQ(log::field(*cap.find("mods_monitor: initial mods snapshot"), "count"), "1");
    const std::string none = "mods_monitor: no complete mods snapshot, foreign jars are judged from the first complete rescan";
    if (c.refuse_every_try) {
      ASSERT_TRUE(test::wait_until([&] { return cap.find(none).has_value(); }));
      EXPECT_EQ(cap.find(none)->level, log::Level::Warn);
      EXPECT_EQ(log::field(*cap.find(none), "path"), mods.string());
      pack.refusing = false;
    }
    settle(mods, pack);
    EXPECT_FALSE(game.killed_within(0ms));
    EXPECT_FALSE(cap.find("mods_monitor: unauthorised jars detected — killing game"));
    EXPECT_EQ(cap.find(none).has_value(), c.refuse_every_try);
    auto again = cap.find("mods_monitor: initial mods snapshot taken again");
    ASSERT_TRUE(again);
    EXPECT_GE(std::stoi(log::field(*again, "count").value_or("0")), 2);  // own-deep.jar is in it

    test::touch(mods / "foreign.jar");
    EXPECT_TRUE(game.killed_within(5s));
    ASSERT_TRUE(test::wait_until([&] { return !app.events.named("security_warning").empty(); }));
    monitor.reset();
    EXPECT_EQ(app.events.named("security_warning").back().payload["reason"],
              "Игра закрыта: в папку mods добавлены посторонние файлы (foreign.jar)");
  }
}

// A subfolder of mods made and removed over and over while the monitor rescans: no rescan that
// raced the removal may turn the player's own mods into foreign ones. A short poll packs many
// more rescans into the run than the real one-second poll would in 30 seconds.
TEST(ModsMonitorTest, ASubfolderComingAndGoingEndsNoGame) {
  test::TempDir t;
  fs::path mods = t.path() / "mods";
  for (int i = 0; i < 200; ++i) test::touch(mods / ("mod-" + std::to_string(i) + ".jar"));
  test::touch(mods / "pack/own-deep.jar");
  RunningStandIn game(t.path(), "mon-f");
  auto& app = test::leaked_app();
  log::Capture cap;
  SwitchableGate pack("pack");  // never refuses: it shows when a rescan has run
  auto monitor = start_mods_monitor(app, {game.pid, "mon-f", "Srv"}, t.path(), 10ms, pack.gate());
  ASSERT_TRUE(monitor);
  auto until = std::chrono::steady_clock::now() + 10s;
  int rounds = 0;
  while (std::chrono::steady_clock::now() < until) {
    for (int k = 0; k < 20; ++k) test::touch(mods / "cache" / "inner" / ("part-" + std::to_string(k) + ".txt"));
    fs::remove_all(mods / "cache");
    ++rounds;
  }
  // Two more changes, each waited for until its rescan has read the tree: the first rescan's
  // decision is then over too.
  for (const char* last : {"last-1.txt", "last-2.txt"}) {
    int asked = pack.asked_count;
    test::touch(mods / last);
    ASSERT_TRUE(test::wait_until([&] { return pack.asked_count > asked; })) << last;
  }
  EXPECT_GT(rounds, 100);
  EXPECT_FALSE(game.killed_within(0ms));
  monitor.reset();
  EXPECT_TRUE(app.events.named("security_warning").empty());
  EXPECT_FALSE(cap.find("mods_monitor: unauthorised jars detected — killing game"));
}

}  // namespace
}  // namespace hv::launcher

namespace hv::launcher {
namespace {

TEST(PollWatcherTest, ReportsCreatedModifiedRemovedAndErrors) {
  test::TempDir t;
  fs::path root = t.path() / "w";
  test::touch(root / "old.txt");
  test::touch(root / "gone.txt");
  std::mutex mu;
  std::vector<WatchResult> seen;
  auto watcher = PollWatcher::create([&](WatchResult r) { std::lock_guard lk(mu); seen.push_back(std::move(r)); },
                                     std::chrono::milliseconds(50));
  ASSERT_TRUE(watcher);
  EXPECT_FALSE(watcher.value()->watch(t.path() / "missing", true));
  ASSERT_TRUE(watcher.value()->watch(root, true));
  auto has = [&](WatchEvent::Kind kind, const fs::path& p) {
    std::lock_guard lk(mu);
    for (const auto& r : seen)
      if (auto* e = std::get_if<WatchEvent>(&r); e && e->kind == kind && e->paths == std::vector<fs::path>{p}) return true;
    return false;
  };
  test::touch(root / "deep/new.jar");
  test::write_file(root / "old.txt", "changed");
  fs::remove(root / "gone.txt");
  EXPECT_TRUE(test::wait_until([&] { return has(WatchEvent::Kind::Created, root / "deep/new.jar"); }));
  EXPECT_TRUE(test::wait_until([&] { return has(WatchEvent::Kind::Modified, root / "old.txt"); }));
  EXPECT_TRUE(test::wait_until([&] { return has(WatchEvent::Kind::Removed, root / "gone.txt"); }));

  fs::remove_all(root);
  EXPECT_TRUE(test::wait_until([&] {
    std::lock_guard lk(mu);
    return std::any_of(seen.begin(), seen.end(), [](const WatchResult& r) { return std::holds_alternative<WatchError>(r); });
  }));
  EXPECT_FALSE(PollWatcher::create([](WatchResult) {}, std::chrono::milliseconds(0)));
}

TEST(ModsMonitorTest, WatcherErrorsAreWarnings) {
  test::TempDir t;
  fs::create_directories(t.path() / "mods");
  log::Capture cap;
  auto monitor = start_mods_monitor(test::leaked_app(), {4000000002u, "mon-c", "Srv"}, t.path(), kFastPoll);
  ASSERT_TRUE(monitor);
  fs::remove_all(t.path() / "mods");
  ASSERT_TRUE(test::wait_until([&] {
    for (const auto& e : cap.events())
      if (e.message.rfind("mods_monitor: event error: ", 0) == 0 && e.level == log::Level::Warn) return true;
    return false;
  }));
  monitor.reset();
  EXPECT_TRUE(cap.find("mods_monitor: stopped"));
}

}  // namespace
}  // namespace hv::launcher
