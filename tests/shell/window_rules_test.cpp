// The window definition, the handlers' decisions, the page files and the security policy, as
// plain values.
#include "shell/window_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <fstream>
#include <set>

#include "build_config.hpp"
#include "shell/csp.hpp"
#include "shell/page_files.hpp"
#include "shell/run_shell.hpp"
#include "support/env.hpp"

namespace hv::shell {
namespace {

// Checks the shell's decisions without opening a window: its definition and fitting, the tray
// rules, the embedded page files and the content security policy. Many tests are tables of inputs
// and expected results, and the failure message names the row. A tray event takes two steps in
// order: TrayPressPairing remembers earlier presses and may change the event, then
// tray_event_toggles judges what comes out. The page and policy tests compare embedded data with
// the folder HALVANE_PAGE_ROOT, so the binary must be built from that folder's present contents.
TEST(WindowRulesTest, MainWindowDefinition) {
  const auto& w = kMainWindow;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Halvane");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 740);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_TRUE(w.centred);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.shadow);
  EXPECT_EQ(w.page, "/index.html");
}

TEST(WindowRulesTest, FitToWorkArea) {
  struct Case {
    int w, h;
    Rect area;
    std::optional<Rect> expected;
  };
  // No value means the window fits and stays where it is. Otherwise each side is cut to the area
  // and the result is centred in it: in 1366 x 728 the height drops to 728 and x becomes (1366 -
  // 1280) / 2 = 43. The area's own origin is added, which gives 1920 + 43 = 1963 on the second
  // monitor. Where only the width is cut, y is still centred: (1040 - 740) / 2 = 150.
  const Case cases[] = {
      {1280, 740, {0, 0, 1366, 728}, Rect{43, 0, 1280, 728}},
      {1280, 740, {0, 0, 1920, 1040}, std::nullopt},
      {1280, 740, {0, 0, 1280, 740}, std::nullopt},            // exactly fits
      {1280, 740, {0, 0, 1024, 1040}, Rect{0, 150, 1024, 740}},  // only too wide
      {1280, 740, {0, 0, 1000, 600}, Rect{0, 0, 1000, 600}},     // both cut
      {1280, 740, {1920, 40, 1366, 728}, Rect{1963, 40, 1280, 728}},  // second monitor, panel on top
  };
  for (const auto& c : cases) {
    auto got = fit_to_work_area(c.w, c.h, c.area);
    EXPECT_EQ(got, c.expected) << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height;
  }
}

TEST(WindowRulesTest, MinimumSizeWithinTheWorkArea) {
  struct Case {
    // Each side is the smaller of the definition's minimum and the room, but at least 1. For 1366
    // x 560 that gives min(1024, 1366) = 1024 and min(640, 560) = 560.
    Size room, expected;
  } cases[] = {
      {{1920, 1040}, {1024, 640}},  // room enough: the definition's minimum
      {{1024, 640}, {1024, 640}},
      {{1024, 600}, {1024, 600}},  // a 1024 x 600 screen
      {{960, 540}, {960, 540}},    // 1920 x 1080 at scale 2
      {{1366, 560}, {1024, 560}},  // a tall panel: only the height is cut
      {{0, -5}, {1, 1}},           // a degenerate work area still leaves a window
  };
  for (const auto& c : cases) {
    EXPECT_EQ(minimum_within(kMainWindow, c.room), c.expected) << c.room.width << "x" << c.room.height;
  }
}

TEST(WindowRulesTest, TrayIconEvents) {
  using K = TrayEventKind;
  using B = TrayButton;
  struct Case {
    TrayIconEvent e;
    bool toggles, opens_menu;
  };
  // The left button acts on the press and the right one on the release. A double click does
  // neither by itself, since the presses that make it up arrive as events of their own.
  const Case cases[] = {
      {{K::Press, B::Left}, true, false},        {{K::Release, B::Left}, false, false},
      {{K::Press, B::Right}, false, false},      {{K::Release, B::Right}, false, true},
      {{K::Press, B::Middle}, false, false},     {{K::Release, B::Middle}, false, false},
      {{K::DoubleClick, B::Left}, false, false}, {{K::DoubleClick, B::Right}, false, false},
      {{K::Enter, B::Other}, false, false},      {{K::Move, B::Other}, false, false},
      {{K::Leave, B::Other}, false, false},      {{K::Press, B::Other}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tray_event_toggles(c.e), c.toggles) << int(c.e.kind) << "/" << int(c.e.button);
    EXPECT_EQ(tray_event_opens_menu(c.e), c.opens_menu) << int(c.e.kind) << "/" << int(c.e.button);
  }
}

TEST(WindowRulesTest, TheSecondPressOfADoubleClickTogglesNothing) {
  using K = TrayEventKind;
  using B = TrayButton;
  struct Step {
    K kind;
    B button;
    uint32_t time;
    double x = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int toggles;
  };
  // The time limit is exclusive and the distance limit inclusive: presses 399 ms apart pair up and
  // 400 ms apart do not, while a distance of 5 still pairs and 6 does not.
  const DoubleClickRule rule{400, 5};
  // A completed pair is forgotten, so in the triple click the press at 1000 toggles, 1100
  // completes the pair and 1200 toggles again, which makes 2. A fourth press at 1300 completes the
  // second pair and adds nothing. When the clock goes back, 4900 - 5000 in uint32_t wraps to
  // 4294967196, far beyond 400, so a plain unsigned difference finds no pair either.
  const Case cases[] = {
      // As GTK delivers a double click: press, release, press, double click, release.
      {"double click",
       {{K::Press, B::Left, 1000}, {K::Release, B::Left, 1080}, {K::Press, B::Left, 1200},
        {K::DoubleClick, B::Left, 1200}, {K::Release, B::Left, 1260}},
       1},
      {"two slow clicks", {{K::Press, B::Left, 1000}, {K::Release, B::Left, 1080}, {K::Press, B::Left, 1400}}, 2},
      {"just inside the time", {{K::Press, B::Left, 1000}, {K::Press, B::Left, 1399}}, 1},
      {"moved too far", {{K::Press, B::Left, 1000, 0}, {K::Press, B::Left, 1100, 6}}, 2},
      {"within the distance", {{K::Press, B::Left, 1000, 0}, {K::Press, B::Left, 1100, 5}}, 1},
      // A third quick press starts a new pair; a fourth completes it.
      {"triple click", {{K::Press, B::Left, 1000}, {K::Press, B::Left, 1100}, {K::Press, B::Left, 1200}}, 2},
      {"four quick presses",
       {{K::Press, B::Left, 1000}, {K::Press, B::Left, 1100}, {K::Press, B::Left, 1200}, {K::Press, B::Left, 1300}},
       2},
      // Another button in between breaks the pair.
      {"right press between",
       {{K::Press, B::Left, 1000}, {K::Press, B::Right, 1050}, {K::Press, B::Left, 1100}},
       2},
      {"clock going back", {{K::Press, B::Left, 5000}, {K::Press, B::Left, 4900}}, 2},
  };
  for (const auto& c : cases) {
    // Each case gets fresh pairing state, or the last press of one row could pair with the first
    // of the next.
    TrayPressPairing pairing;
    int toggles = 0;
    for (const auto& s : c.steps) {
      // Every event goes through the pairing in order, not just left presses, because a press of
      // another button has to break a pair that has begun.
      auto e = pairing.pair(TrayIconEvent{s.kind, s.button, s.time, s.x, 0}, rule);
      if (tray_event_toggles(e)) ++toggles;
    }
    EXPECT_EQ(toggles, c.toggles) << c.name;
  }
}

TEST(WindowRulesTest, TrayMenuAndToggle) {
  // The size is asserted first because the lines below index the menu.
  ASSERT_EQ(kTrayMenu.size(), 3u);
  EXPECT_EQ(kTrayMenu[0].id, "quit");
  EXPECT_EQ(kTrayMenu[0].label, "Закрыть");
  EXPECT_EQ(kTrayMenu[1].id, "show_app");
  EXPECT_EQ(kTrayMenu[1].label, "Показать");
  EXPECT_EQ(kTrayMenu[2].id, "hide_app");
  EXPECT_EQ(kTrayMenu[2].label, "Скрыть");

  EXPECT_EQ(menu_action("show_app"), MenuAction::ShowWindow);
  EXPECT_EQ(menu_action("hide_app"), MenuAction::HideWindow);
  EXPECT_EQ(menu_action("quit"), MenuAction::Quit);
  // Ids match exactly and by case, so near misses such as "Quit" and "show" do nothing.
  for (auto other : {"", "Quit", "show", "exit"}) EXPECT_EQ(menu_action(other), MenuAction::Nothing) << other;

  EXPECT_TRUE(toggle_hides(true));    // shown, or minimized
  EXPECT_FALSE(toggle_hides(false));  // hidden
  EXPECT_FALSE(toggle_hides(std::nullopt));  // the question failed: show
}

TEST(PageFilesTest, EveryFileOfThePageIsServedDecompressed) {
  const std::filesystem::path root = HALVANE_PAGE_ROOT;
  std::set<std::string> on_disk;
  // Turns each file into the key it is served under, so assets/a.js below the root becomes
  // "/assets/a.js". The hash list is left out because it feeds the policy and is not itself
  // served.
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path().filename() != "csp-theme-hash.txt")
      on_disk.insert("/" + std::filesystem::relative(e.path(), root).generic_string());
  std::set<std::string> embedded;
  for (auto p : page_file_paths()) embedded.emplace(p);
  // Equal sets rule out both a file that was not embedded and an embedded one that is gone from
  // the folder.
  EXPECT_EQ(embedded, on_disk);
  for (const auto& path : on_disk) {
    auto f = find_page_file(path);
    ASSERT_TRUE(f) << path;
    // The leading slash is dropped because appending an absolute path to a filesystem path
    // replaces the root instead of extending it.
    EXPECT_EQ(f->bytes, test::read_file(root / path.substr(1))) << path;
  }
  EXPECT_EQ(find_page_file("/")->bytes, find_page_file("/index.html")->bytes);
  EXPECT_FALSE(find_page_file("/missing.js"));
  EXPECT_FALSE(find_page_file("index.html"));  // keys start with "/"
  EXPECT_FALSE(find_page_file("/INDEX.HTML"));
}

TEST(PageFilesTest, MimeTypes) {
  // Extensions match whatever their case, as "ART.JPG" shows, although page lookup itself is
  // case-sensitive. Only a dot in the last path segment counts, so "/dir.v2/file" has no extension
  // and gets the fallback type.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-3f2a.js", "text/javascript; charset=utf-8"},
      {"/assets/index-9c1d.css", "text/css; charset=utf-8"},
      {"/assets/onest-cyrillic-wght-normal.woff2", "font/woff2"},
      {"/brand/mark.png", "image/png"},
      {"/servers/emberwild.jpg", "image/jpeg"},
      {"/servers/ART.JPG", "image/jpeg"},
      {"/icon.svg", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/no-extension", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (auto [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

TEST(CspTest, PolicyFromBuildSettingsAndScriptHashes) {
  // Hashes go in bare and come out in single quotes, as CSP syntax requires. The three hosts are
  // added to img-src alone, in the order site, files, avatars.
  auto csp = content_security_policy({"https://site.test", "https://files.test", "https://avatars.test"},
                                     {"sha256-abc=", "sha256-def="});
  EXPECT_EQ(csp,
            "default-src 'self'; script-src 'self' 'sha256-abc=' 'sha256-def='; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: https://site.test https://files.test https://avatars.test; "
            "font-src 'self' data:; connect-src 'none'");

  auto hosts = default_csp_hosts();
  EXPECT_EQ(hosts.site, "https://" + std::string(build::SITE_DOMAIN));
  EXPECT_EQ(hosts.avatar, "https://" + std::string(build::AVATAR_HOST));
  EXPECT_EQ(hosts.files.rfind("https://", 0), 0u);
  EXPECT_EQ(std::string(build::DEFAULT_API_BASE).rfind(hosts.files, 0), 0u);
  EXPECT_EQ(hosts.files.find('/', 8), std::string::npos);  // an origin, no path
}

TEST(CspTest, ApplicationConfigurationTakesTheHashesOfThePage) {
  auto config = build_app_config();
  // If the file cannot be opened the loop never runs and n stays 0, so the count check below still
  // fails whenever hashes are embedded.
  std::ifstream in(std::filesystem::path(HALVANE_PAGE_ROOT) / "csp-theme-hash.txt");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // A line may hold the hash with or without quotes, while the policy has them, so sha256-abc=
    // is looked up as 'sha256-abc='.
    if (line.front() != '\'') line = "'" + line + "'";
    EXPECT_NE(config.csp.find(line), std::string::npos) << line;
    ++n;
  }
  // The loop finds hashes that the policy lacks; this count also catches embedded ones that the
  // file does not list.
  EXPECT_EQ(inline_script_hashes().size(), static_cast<size_t>(n));
  EXPECT_EQ(config.window.label, "main");
  // The list is compared whole and in order, so adding, removing or moving an operation has to be
  // matched here.
  EXPECT_EQ(config.shell_operations,
            (std::vector<std::string>{"minimize", "start_dragging", "exit", "relaunch", "pick_folder"}));
  std::vector<std::string> paths;
  for (auto p : page_file_paths()) paths.emplace_back(p);
  EXPECT_EQ(config.page_files, paths);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/index.html"), paths.end());
  EXPECT_FALSE(app_icon_png().empty());
}

}  // namespace
}  // namespace hv::shell
