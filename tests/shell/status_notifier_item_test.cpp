// The item's methods as the icon's events, on a private bus: Activate is a left press,
// SecondaryActivate a middle press, ContextMenu a right release, and Scroll nothing.
#include "shell/status_notifier_item.hpp"

#include <gtest/gtest.h>

#include "tray_item_helpers.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;

TEST(StatusNotifierItemTest, HostMethodsArriveAsTheIconsEvents) {
  test::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  test::TestWatcher host(bus.address());  // the caller, on a thread of its own
  ASSERT_TRUE(host.connection());
  GDBusConnection* own = test::connect_to(bus.address());
  ASSERT_TRUE(own);
  std::vector<TrayIconEvent> events;
  {
    // The inner scope destroys the item while the connection it is exported on is still open; the
    // connection is closed and released only afterwards. The callback appends to `events` by
    // reference, so the list is declared outside the scope and outlives the item.
    StatusNotifierItem item({"Halvane", "Halvane", {}}, [&](const TrayIconEvent& e) { events.push_back(e); });
    ASSERT_TRUE(item.export_on(own, nullptr));
    const std::string name = g_dbus_connection_get_unique_name(own);

    struct Case {
      const char* method;
      GVariant* params;
      std::optional<TrayIconEvent> event;
    };
    // Each `g_variant_new` gives a floating value, which the call below takes over and releases,
    // so a row's parameters serve for one call only.
    const Case cases[] = {
        {"Activate", g_variant_new("(ii)", 3, 4), TrayIconEvent{TrayEventKind::Press, TrayButton::Left, 0, 3, 4}},
        {"SecondaryActivate", g_variant_new("(ii)", 5, 6), TrayIconEvent{TrayEventKind::Press, TrayButton::Middle, 0, 5, 6}},
        {"ContextMenu", g_variant_new("(ii)", 7, 8), TrayIconEvent{TrayEventKind::Release, TrayButton::Right, 0, 7, 8}},
        {"Scroll", g_variant_new("(is)", 120, "vertical"), std::nullopt},
    };
    for (const auto& c : cases) {
      // Emptied for each case, so the counts below concern this call alone.
      events.clear();
      std::string error;
      // The item's handlers run in this thread's main loop, so a plain blocking call from here
      // would wait for itself until it timed out. The helper also runs whatever is still pending
      // before it returns, which is what lets an empty list after Scroll count as proof.
      test::call_served_here(host.connection(), name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", c.method,
                             c.params, &error);
      EXPECT_EQ(error, "") << c.method;
      if (!c.event) {
        EXPECT_TRUE(events.empty()) << c.method;
        continue;
      }
      ASSERT_EQ(events.size(), 1u) << c.method;
      EXPECT_EQ(events[0].kind, c.event->kind) << c.method;
      EXPECT_EQ(events[0].button, c.event->button) << c.method;
      EXPECT_EQ(events[0].x, c.event->x) << c.method;
      EXPECT_EQ(events[0].y, c.event->y) << c.method;
    }
  }
  g_dbus_connection_close_sync(own, nullptr, nullptr);
  g_object_unref(own);
}

}  // namespace
}  // namespace hv::shell
