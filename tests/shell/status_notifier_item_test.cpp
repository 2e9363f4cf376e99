// The item's methods as the icon's events, on a private bus: Activate is a left press,
// SecondaryActivate a middle press, ContextMenu a right release, and Scroll nothing.
#include "shell/status_notifier_item.hpp"

#include <gtest/gtest.h>

#include <future>

#include "session_bus.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;

// Turns this thread's main loop until `f` is ready (its maker wakes the loop when done).
template <class T>
T spin_until_ready(std::future<T>& f) {
  while (f.wait_for(0s) != std::future_status::ready) g_main_context_iteration(nullptr, TRUE);
  return f.get();
}

TEST(StatusNotifierItemTest, HostMethodsArriveAsTheIconsEvents) {
  test::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  test::TestWatcher host(bus.address());  // the caller, on a thread of its own
  ASSERT_TRUE(host.connection());
  GDBusConnection* own = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_TRUE(own);
  std::vector<TrayIconEvent> events;
  {
    StatusNotifierItem item({"Halvane", "Halvane", {}}, [&](const TrayIconEvent& e) { events.push_back(e); });
    ASSERT_TRUE(item.export_on(own, nullptr));
    const std::string name = g_dbus_connection_get_unique_name(own);

    struct Case {
      const char* method;
      GVariant* params;
      std::optional<TrayIconEvent> event;
    };
    const Case cases[] = {
        {"Activate", g_variant_new("(ii)", 3, 4), TrayIconEvent{TrayEventKind::Press, TrayButton::Left, 0, 3, 4}},
        {"SecondaryActivate", g_variant_new("(ii)", 5, 6), TrayIconEvent{TrayEventKind::Press, TrayButton::Middle, 0, 5, 6}},
        {"ContextMenu", g_variant_new("(ii)", 7, 8), TrayIconEvent{TrayEventKind::Release, TrayButton::Right, 0, 7, 8}},
        {"Scroll", g_variant_new("(is)", 120, "vertical"), std::nullopt},
    };
    for (const auto& c : cases) {
      events.clear();
      auto call = std::async(std::launch::async, [&] {
        GError* err = nullptr;
        GVariant* r = g_dbus_connection_call_sync(host.connection(), name.c_str(), "/StatusNotifierItem",
                                                  "org.kde.StatusNotifierItem", c.method, c.params, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
        if (r) g_variant_unref(r);
        std::string message = err ? err->message : "";
        if (err) g_error_free(err);
        g_main_context_wakeup(nullptr);  // the test's thread waits in its main loop
        return message;
      });
      EXPECT_EQ(spin_until_ready(call), "") << c.method;
      // The handler runs on this thread right after the answer; let it.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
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
