// The tray menu over com.canonical.dbusmenu, served on a private bus and called as a panel would:
// layouts at each depth and with a property filter, group reads, events one by one and in
// groups, and unknown ids refused.
#include "shell/dbus_menu.hpp"

#include <gtest/gtest.h>

#include "tray_item_helpers.hpp"

namespace hv::shell {
namespace {

// Calls an exported tray menu over D-Bus and compares each answer as printed GVariant text. The
// fixture starts a private bus, exports the menu at /MenuBar on one connection and calls it from
// another, while the click handler records ids in a vector that the tests read back. Two small
// helpers build the array arguments. A refused call comes back as text starting with "error: ", so
// success and refusal are checked through the same string.
GVariant* strv(std::vector<const char*> names) {
  // The length is passed because the vector holds no closing null for GLib to stop at.
  return g_variant_new_strv(names.data(), static_cast<gssize>(names.size()));
}
GVariant* ids(std::vector<gint32> list) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, list.data(), list.size(), sizeof(gint32));
}

// Annotations are off, but GLib still marks types inside a nested variant, hence "@av []" for
// children and a bare [] at the top level.
std::string print(const test::Reply& r) {
  if (!r) return "(none)";
  gchar* text = g_variant_print(r.get(), FALSE);
  std::string s = text;
  g_free(text);
  return s;
}

class DbusMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(host_.connection());
    own_ = test::connect_to(bus_.address());
    ASSERT_TRUE(own_);
    ASSERT_TRUE(menu_.export_on(own_, "/MenuBar", nullptr));
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when there may be no connection yet.
    if (own_) {
      g_dbus_connection_close_sync(own_, nullptr, nullptr);
      g_object_unref(own_);
    }
  }
  // The answer as GVariant text, or "error: …".
  std::string call(const char* method, GVariant* params) {
    std::string error;
    auto r = test::call_served_here(host_.connection(), g_dbus_connection_get_unique_name(own_), "/MenuBar",
                                    "com.canonical.dbusmenu", method, params, &error);
    return r ? print(r) : "error: " + error;
  }

  // Declared before host_, which needs the address of a running bus and must be destroyed first.
  test::PrivateBus bus_;
  test::TestWatcher host_{bus_.address()};  // the caller, on a thread of its own
  GDBusConnection* own_ = nullptr;
  std::vector<std::string> clicks_;
  DbusMenu menu_{kTrayMenu, [this](std::string_view id) { clicks_.emplace_back(id); }};
};

TEST_F(DbusMenuTest, LayoutsFollowTheDepthAndThePropertiesAsked) {
  // Each call names a parent id, a depth and the wanted properties. Depth 0 leaves the children
  // out, 1 adds one level and -1 sets no limit; an empty name list asks for every property. The
  // root has no label, so the "label" filter leaves it with {}.
  const struct {
    GVariant* params;
    std::string want;
  } cases[] = {
      {g_variant_new("(ii@as)", 0, 0, strv({})), "(1, (0, {'children-display': <'submenu'>}, []))"},
      {g_variant_new("(ii@as)", 0, 1, strv({"label"})),
       "(1, (0, {}, [<(1, {'label': <'Закрыть'>}, @av [])>, <(2, {'label': <'Показать'>}, @av [])>, "
       "<(3, {'label': <'Скрыть'>}, @av [])>]))"},
      {g_variant_new("(ii@as)", 2, -1, strv({})),
       "(1, (2, {'type': <'standard'>, 'label': <'Показать'>, 'enabled': <true>, 'visible': <true>}, []))"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("GetLayout", c.params), c.want);
  EXPECT_NE(call("GetLayout", g_variant_new("(ii@as)", 4, -1, strv({}))).find("error: "), std::string::npos);
}

TEST_F(DbusMenuTest, GroupReadsTakeKnownIdsOrAllWhenNoneAreNamed) {
  EXPECT_EQ(call("GetGroupProperties", g_variant_new("(@ai@as)", ids({}),
                                                     strv({"label"}))),
            "([(1, {'label': <'Закрыть'>}), (2, {'label': <'Показать'>}), (3, {'label': <'Скрыть'>})],)");
  // Id 7 is unknown and is left out of the answer; it does not fail the whole call.
  EXPECT_EQ(call("GetGroupProperties", g_variant_new("(@ai@as)", ids({3, 7}),
                                                     strv({"enabled"}))),
            "([(3, {'enabled': <true>})],)");
  EXPECT_EQ(call("GetProperty", g_variant_new("(is)", 1, "label")), "(<'Закрыть'>,)");
  EXPECT_NE(call("GetProperty", g_variant_new("(is)", 1, "icon-name")).find("error: "), std::string::npos);
  EXPECT_EQ(call("AboutToShow", g_variant_new("(i)", 0)), "(false,)");
  // The first list holds ids that need a fresh layout, the second the unknown ones.
  EXPECT_EQ(call("AboutToShowGroup", g_variant_new("(@ai)", ids({0, 5}))),
            "([], [5])");
}

TEST_F(DbusMenuTest, OnlyClicksOnItemsReachTheHandlerWithTheirIds) {
  EXPECT_EQ(call("Event", g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u)), "()");
  EXPECT_EQ(call("Event", g_variant_new("(isvu)", 0, "clicked", g_variant_new_int32(0), 0u)), "()");  // the root
  EXPECT_EQ(call("Event", g_variant_new("(isvu)", 3, "hovered", g_variant_new_int32(0), 0u)), "()");
  EXPECT_NE(call("Event", g_variant_new("(isvu)", -1, "clicked", g_variant_new_int32(0), 0u)).find("error: "),
            std::string::npos);
  EXPECT_EQ(clicks_, (std::vector<std::string>{"show_app"}));

  clicks_.clear();
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", 3, "clicked", g_variant_new_string(""), 0u);
  // The unknown id 8 is reported in the reply, and the events after it are still carried out.
  g_variant_builder_add(&events, "(isvu)", 8, "clicked", g_variant_new_string(""), 0u);
  g_variant_builder_add(&events, "(isvu)", 1, "opened", g_variant_new_string(""), 0u);
  g_variant_builder_add(&events, "(isvu)", 1, "clicked", g_variant_new_string(""), 0u);
  EXPECT_EQ(call("EventGroup", g_variant_new("(a(isvu))", &events)), "([8],)");
  // Clicks arrive in the order sent, 3 before 1, and "opened" adds nothing.
  EXPECT_EQ(clicks_, (std::vector<std::string>{"hide_app", "quit"}));
}

}  // namespace
}  // namespace hv::shell
