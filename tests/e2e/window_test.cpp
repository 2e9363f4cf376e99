// The real launcher with its window, on a private X server and a private D-Bus session with a
// keyring of its own, against the development service: it comes up and draws its page, and a
// second start hands over to it and ends with 0.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "processes.hpp"
#include "support/env.hpp"

// Last: see xlib.hpp.
#include "xlib.hpp"

namespace hv::e2e {
namespace {
namespace fs = std::filesystem;

struct Screenshot {
  int width = 0, height = 0;
  std::vector<unsigned long> pixels;  // 0xRRGGBB
};

std::optional<Screenshot> grab(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::nullopt;
  Window root = DefaultRootWindow(d);
  XWindowAttributes attrs;
  XGetWindowAttributes(d, root, &attrs);
  XImage* img = XGetImage(d, root, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                          AllPlanes, ZPixmap);
  std::optional<Screenshot> shot;
  if (img) {
    shot.emplace();
    shot->width = attrs.width;
    shot->height = attrs.height;
    shot->pixels.reserve(static_cast<size_t>(attrs.width) * static_cast<size_t>(attrs.height));
    for (int y = 0; y < attrs.height; ++y)
      for (int x = 0; x < attrs.width; ++x) shot->pixels.push_back(XGetPixel(img, x, y) & 0xffffff);
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return shot;
}

// Drawn: a sizeable part of the screen differs from the black root, in many colours (text and
// art are anti-aliased; a blank or single-colour window is not enough).
struct Drawn {
  double covered = 0;  // share of non-black pixels
  size_t colours = 0;  // distinct colours among them (counted up to 1000)
};
Drawn drawn(const Screenshot& s) {
  std::set<unsigned long> colours;
  size_t lit = 0;
  for (unsigned long p : s.pixels) {
    if (p == 0) continue;
    ++lit;
    if (colours.size() < 1000) colours.insert(p);
  }
  return {s.pixels.empty() ? 0.0 : static_cast<double>(lit) / static_cast<double>(s.pixels.size()), colours.size()};
}

void save_ppm(const Screenshot& s, const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << s.width << " " << s.height << "\n255\n";
  for (unsigned long p : s.pixels) {
    char rgb[3] = {static_cast<char>((p >> 16) & 0xff), static_cast<char>((p >> 8) & 0xff), static_cast<char>(p & 0xff)};
    out.write(rgb, 3);
  }
}

// A private X server and D-Bus session with the development service, and the environment of a
// launcher started there.
struct Desktop {
  test::TempDir appdata, home;
  std::optional<Child> xserver, bus;
  std::optional<DevServiceProcess> service;
  std::string display;
  std::map<std::string, std::string> env;

  void start() {
    fs::create_directories(home.path() / "runtime");
    fs::permissions(home.path() / "runtime", fs::perms::owner_all);
    xserver.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten",
                                             "tcp", "-br"},
                    std::map<std::string, std::string>{}, home.path() / "xvfb.txt");
    auto number = xserver->read_line(20s);
    ASSERT_TRUE(number && !number->empty()) << "Xvfb did not start: " << test::read_file(home.path() / "xvfb.txt");
    display = ":" + *number;

    bus.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                std::map<std::string, std::string>{}, home.path() / "dbus.txt");
    auto bus_address = bus->read_line(10s);
    ASSERT_TRUE(bus_address && !bus_address->empty()) << "no D-Bus session: " << test::read_file(home.path() / "dbus.txt");

    service.emplace(std::vector<std::string>{}, home.path() / "service.txt");
    ASSERT_FALSE(service->base().empty());

    env = {
        {"DISPLAY", display},
        {"WAYLAND_DISPLAY", ""},
        {"DBUS_SESSION_BUS_ADDRESS", *bus_address},
        {"APPDATA", appdata.path().string()},
        {"LAUNCHER_API_BASE", service->base()},
        {"HOME", home.path().string()},
        {"XDG_RUNTIME_DIR", (home.path() / "runtime").string()},
        {"XDG_DATA_HOME", (home.path() / "data").string()},
        {"NO_COLOR", "1"},
        {"HALVANE_NO_INSTALL", "1"},
    };
  }

  // Waits until the screen shows the launcher's page; the last screenshot is saved as `shot_name`.
  void expect_page_drawn(Child& launcher, const fs::path& launcher_log, const std::string& shot_name) {
    std::optional<Screenshot> shot;
    Drawn seen;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      ASSERT_FALSE(launcher.wait_exit(0ms)) << "the launcher ended:\n" << test::read_file(launcher_log);
      shot = grab(display);
      if (shot) seen = drawn(*shot);
      if (seen.covered > 0.05 && seen.colours >= 16) break;
      ::usleep(250000);
    }
    if (shot) save_ppm(*shot, binary_dir() / "tests" / shot_name);
    EXPECT_GT(seen.covered, 0.05) << "the screen stayed blank\n" << test::read_file(launcher_log);
    EXPECT_GE(seen.colours, 16u) << "the window shows no page";
  }
};

TEST(WindowTest, LauncherDrawsItsPageAndASecondStartHandsOver) {
#ifndef HALVANE_E2E_HAS_SHELL
  GTEST_SKIP() << "this build has no desktop shell";
#endif
  Desktop desk;
  ASSERT_NO_FATAL_FAILURE(desk.start());
  const fs::path& home = desk.home.path();
  const std::string launcher = (binary_dir() / "halvane").string();
  Child first({(source_dir() / "scripts/with-keyring.sh").string(), launcher}, desk.env, home / "first.txt");

  // The page is up once the screen shows it.
  ASSERT_NO_FATAL_FAILURE(desk.expect_page_drawn(first, home / "first.txt", "e2e-window.ppm"));

  // A second start finds the first, hands over and ends.
  Child second({launcher}, desk.env, home / "second.txt");
  auto code = second.wait_exit(15s);
  ASSERT_TRUE(code) << "the second start kept running";
  EXPECT_EQ(*code, 0) << test::read_file(home / "second.txt");
  EXPECT_FALSE(first.wait_exit(500ms)) << "the first instance ended";

#ifdef HALVANE_E2E_REAL_PAGE
  // The page's first act is the update check: the launcher asked the development service.
  EXPECT_NE(test::read_file(home / "service.txt").find("GET /api/launcher/updates/linux/x64/2.2.0 -> 204"),
            std::string::npos)
      << "the page's update check did not reach the development service";
#endif

  first.signal(SIGTERM);
  first.wait_exit(5s);
}

// A config.json that cannot be read (a folder in its place) stops nothing at start: the window
// opens, and the settings read reports its own failure.
TEST(WindowTest, LauncherStartsWithAnUnreadableConfigJson) {
#ifndef HALVANE_E2E_HAS_SHELL
  GTEST_SKIP() << "this build has no desktop shell";
#endif
  Desktop desk;
  ASSERT_NO_FATAL_FAILURE(desk.start());
  fs::create_directories(desk.appdata.path() / "Halvane" / "config.json");
  const fs::path log = desk.home.path() / "launcher.txt";
  Child launcher({(source_dir() / "scripts/with-keyring.sh").string(), (binary_dir() / "halvane").string()}, desk.env,
                 log);
  ASSERT_NO_FATAL_FAILURE(desk.expect_page_drawn(launcher, log, "e2e-window-unreadable-config.ppm"));
  EXPECT_TRUE(fs::is_directory(desk.appdata.path() / "Halvane" / "config.json"));
  launcher.signal(SIGTERM);
  launcher.wait_exit(5s);
}

}  // namespace
}  // namespace hv::e2e
