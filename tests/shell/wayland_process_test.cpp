// The real launcher under a Wayland compositor (weston's headless backend), where no XEmbed tray
// exists: the window maps, the page loads and the tray item registers with the test's watcher;
// without a watcher the window still opens. Moving and centring, which the compositor refuses,
// change nothing.
#include <gtest/gtest.h>

#include "tray_item_helpers.hpp"
#include "weston.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;

TEST(WaylandProcessTest, TheWindowMapsThePageLoadsAndTheTrayFollowsTheWatcher) {
  ASSERT_TRUE(test::weston_installed()) << "weston is not installed: scripts/setup.sh installs it";
  test::PrivateWeston weston(1920, 1080);
  ASSERT_TRUE(weston.ready()) << weston.log();
  for (bool with_watcher : {true, false}) {
    SCOPED_TRACE(with_watcher ? "with a watcher" : "without a watcher");
    test::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    test::TestWatcher watcher(bus.address());
    if (with_watcher) {
      ASSERT_TRUE(watcher.own());
    }
    test::TrayProbeEnv pe;
    test::Child probe({test::probe_path().string()}, pe.env(bus.address(), weston.env()), pe.err());
    const std::string tray = with_watcher ? R"(icon="status notifier item")" : R"(icon="none")";
    auto missing = probe.wait_all({"visible=1", "geom=", "page=loaded", "status_icon=0", tray}, 30s);
    ASSERT_TRUE(missing.empty()) << missing.front() << "\n" << test::read_file(pe.err()) << weston.log();
    if (!with_watcher) continue;
    auto regs = watcher.wait_registrations(1, 10s);
    ASSERT_EQ(regs.size(), 1u);
    test::activate(watcher.connection(), regs[0].sender);
    EXPECT_TRUE(probe.wait_line("visible=0", 5s));
    test::activate(watcher.connection(), regs[0].sender);
    EXPECT_TRUE(probe.wait_line("visible=1", 5s));
    EXPECT_FALSE(probe.wait_exit(std::chrono::milliseconds(0))) << "the launcher ended";
  }
}

}  // namespace
}  // namespace hv::shell
