// The launcher's tray on a session bus with a StatusNotifierWatcher of the test's own (and
// without one): the real launcher registers its item, the panel's clicks and menu reach the tray
// handlers, a restarted watcher gets the item again, and without a watcher the XEmbed icon is used.
#include <gtest/gtest.h>

#include "tray_item_helpers.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;
using test::owned;

// The order of the members matters: the watcher connects to the bus's address while it is
// constructed, so the bus comes first. Destruction runs the other way, so the probe goes before
// its folders, the watcher and the bus.
struct Launcher {
  test::PrivateBus bus;
  test::TestWatcher watcher{bus.address()};
  test::TrayProbeEnv pe;
  std::unique_ptr<test::Child> probe;
  std::string item;  // the item's bus name, once registered

  // Starts the probe with the watcher up and waits for its item.
  void start_registered() {
    // A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // The name is owned before the probe starts; otherwise the probe could find no watcher and
    // fall back to the status icon, and the wait for "status_icon=0" would fail.
    ASSERT_TRUE(watcher.own());
    probe = std::make_unique<test::Child>(std::vector<std::string>{test::probe_path().string()}, pe.env(bus.address()),
                                          pe.err());
    // `wait_all` gives back the texts that did not turn up, so an empty result is success and the
    // first leftover names the failure.
    auto missing = probe->wait_all({"visible=1", "status_icon=0", R"(icon="status notifier item")"}, 20s);
    ASSERT_TRUE(missing.empty()) << missing.front() << "\n" << test::read_file(pe.err());
    auto regs = watcher.wait_registrations(1, 10s);
    ASSERT_EQ(regs.size(), 1u);
    // Registered under its unique name; the item is at the usual path below it.
    EXPECT_EQ(regs[0].service, regs[0].sender);
    // Unique bus names begin with a colon. `rfind(':', 0)` looks at position 0 alone: ":1.5" gives
    // 0, a well-known name such as "org.example" gives npos.
    EXPECT_EQ(regs[0].service.rfind(':', 0), 0u) << regs[0].service;
    item = regs[0].sender;
  }
  // The call consumes floating `params`. The caller owns the reply and wraps it in `owned`; on
  // failure it is null and the text is in `error`.
  GVariant* menu_call(const char* method, GVariant* params, std::string* error = nullptr) {
    return test::bus_call(watcher.connection(), item, "/MenuBar", "com.canonical.dbusmenu", method, params, error);
  }
  // Get answers with the value boxed as "(v)". Unpacking takes a reference of its own, so the
  // value outlives the reply freed here, and the caller must release it. Null when the call fails.
  GVariant* item_property(const char* name) {
    auto r = owned(test::bus_call(watcher.connection(), item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                  "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name)));
    if (!r) return nullptr;
    GVariant* v = nullptr;
    g_variant_get(r.get(), "(v)", &v);
    return v;
  }
};

TEST(TrayItemProcessTest, TheItemRegistersAndActivateTogglesTheWindow) {
  Launcher l;
  ASSERT_NO_FATAL_FAILURE(l.start_registered());
  // The probe has already reported its window as shown, so the first Activate must hide it and the
  // second bring it back. Waiting for each change keeps the second click from arriving before the
  // first has taken effect.
  test::activate(l.watcher.connection(), l.item);
  EXPECT_TRUE(l.probe->wait_line("visible=0", 5s)) << "a shown window was not hidden";
  test::activate(l.watcher.connection(), l.item);
  EXPECT_TRUE(l.probe->wait_line("visible=1", 5s)) << "a hidden window was not shown";
}

TEST(TrayItemProcessTest, TheItemDescribesItself) {
  Launcher l;
  ASSERT_NO_FATAL_FAILURE(l.start_registered());
  const std::pair<const char*, const char*> texts[] = {
      {"Category", "ApplicationStatus"}, {"Id", "Halvane"}, {"Title", "Halvane"}, {"Status", "Active"}};
  for (auto [name, want] : texts) {
    auto v = owned(l.item_property(name));
    ASSERT_TRUE(v) << name;
    EXPECT_STREQ(g_variant_get_string(v.get(), nullptr), want) << name;
  }
  auto tooltip = owned(l.item_property("ToolTip"));
  ASSERT_TRUE(tooltip);
  // The type is checked before unpacking, because reading a child with a format that does not
  // match is a GLib error. Counting from 0, the fields are icon name, pixmaps, title and text, so
  // the title is child 2.
  ASSERT_STREQ(g_variant_get_type_string(tooltip.get()), "(sa(iiay)ss)");
  const gchar* title = nullptr;
  // "&s" borrows the string from `tooltip`, so `title` is valid only while that value lives and is
  // not freed.
  g_variant_get_child(tooltip.get(), 2, "&s", &title);
  EXPECT_STREQ(title, "Halvane");
  auto is_menu = owned(l.item_property("ItemIsMenu"));
  ASSERT_TRUE(is_menu);
  EXPECT_FALSE(g_variant_get_boolean(is_menu.get()));
  auto menu = owned(l.item_property("Menu"));
  ASSERT_TRUE(menu);
  EXPECT_STREQ(g_variant_get_type_string(menu.get()), "o");
  EXPECT_STREQ(g_variant_get_string(menu.get(), nullptr), "/MenuBar");

  // The icon at several sizes, each a whole ARGB32 image, the largest no bigger than a panel needs.
  auto pixmaps = owned(l.item_property("IconPixmap"));
  ASSERT_TRUE(pixmaps);
  ASSERT_STREQ(g_variant_get_type_string(pixmaps.get()), "a(iiay)");
  ASSERT_GE(g_variant_n_children(pixmaps.get()), 2u);
  // Starting from 0 and demanding a strictly longer side each time rules out empty images,
  // repeated sizes and any order but ascending.
  int previous = 0;
  for (gsize i = 0; i < g_variant_n_children(pixmaps.get()); ++i) {
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps.get(), i, "(ii@ay)", &w, &h, &bytes);
    // ARGB32 takes four bytes a pixel: a 22x22 image must hold 22 * 22 * 4 = 1936 bytes.
    EXPECT_EQ(g_variant_get_size(bytes), static_cast<gsize>(w) * static_cast<gsize>(h) * 4) << w << "x" << h;
    EXPECT_GT(std::max(w, h), previous);
    EXPECT_LE(std::max(w, h), 128);
    previous = std::max(w, h);
    g_variant_unref(bytes);
  }
}

TEST(TrayItemProcessTest, TheMenuHoldsTheThreeItemsAndEachClickDoesWhatItsIdDoes) {
  Launcher l;
  ASSERT_NO_FATAL_FAILURE(l.start_registered());
  std::string error;
  // Parent 0 is the root, depth -1 asks for the whole tree, and the empty name list asks for every
  // property. The reply is a revision followed by the root node, hence child 1 below; a node is
  // its id, its properties and its children.
  auto layout = owned(l.menu_call("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error));
  ASSERT_TRUE(layout) << error;
  GVariant* root = g_variant_get_child_value(layout.get(), 1);
  gint32 root_id = -1;
  g_variant_get_child(root, 0, "i", &root_id);
  EXPECT_EQ(root_id, 0);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<std::string> labels;
  std::map<std::string, gint32> ids;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
    gint32 id = 0;
    GVariant* props = nullptr;
    // The null skips the item's own children. `props` comes with a reference that is released at
    // the end of the pass.
    g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
    const gchar* label = nullptr;
    EXPECT_TRUE(g_variant_lookup(props, "label", "&s", &label)) << id;
    gboolean enabled = FALSE;
    // The lookup fails when the key is absent or has another type, so an item that leaves
    // "enabled" out fails here too.
    EXPECT_TRUE(g_variant_lookup(props, "enabled", "b", &enabled) && enabled) << id;
    labels.emplace_back(label ? label : "");
    ids[labels.back()] = id;
    g_variant_unref(props);
    g_variant_unref(child);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  EXPECT_EQ(labels, (std::vector<std::string>{"Закрыть", "Показать", "Скрыть"}));
  // The map is keyed by label, so three entries also mean that no label repeats.
  ASSERT_EQ(ids.size(), 3u);

  auto label_of = [&](gint32 id) {
    auto r = owned(l.menu_call("GetProperty", g_variant_new("(is)", id, "label")));
    // "?" matches no label, so a failed call shows up as a mismatch in the comparison.
    if (!r) return std::string("?");
    GVariant* v = nullptr;
    g_variant_get(r.get(), "(v)", &v);
    std::string s = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
    return s;
  };
  EXPECT_EQ(label_of(ids["Скрыть"]), "Скрыть");
  auto version = owned(test::bus_call(l.watcher.connection(), l.item, "/MenuBar", "org.freedesktop.DBus.Properties",
                                      "Get", g_variant_new("(ss)", "com.canonical.dbusmenu", "Version")));
  ASSERT_TRUE(version);
  auto shown = owned(l.menu_call("AboutToShow", g_variant_new("(i)", 0)));
  EXPECT_TRUE(shown);
  // A refused call yields a null reply, which is what makes the expectation false.
  EXPECT_FALSE(owned(l.menu_call("Event", g_variant_new("(isvu)", 99, "clicked", g_variant_new_int32(0), 0u))))
      << "an unknown id is refused";

  // Returns the error text, empty when the event was accepted. `ids[label]` would quietly insert
  // id 0 for a label the menu lacks, so pass only the labels checked above.
  auto event = [&](const char* label, const char* what) {
    std::string err;
    auto r = owned(l.menu_call("Event", g_variant_new("(isvu)", ids[label], what, g_variant_new_string(""), 0u), &err));
    return err;
  };
  // Only a click acts: hovering over "Закрыть" leaves the launcher running.
  EXPECT_EQ(event("Закрыть", "hovered"), "");
  // Hide comes before show because the window starts shown and the probe prints "visible=" only
  // when the value changes. The quit item goes last, since it ends the process.
  EXPECT_EQ(event("Скрыть", "clicked"), "");
  EXPECT_TRUE(l.probe->wait_line("visible=0", 5s)) << "Скрыть";
  EXPECT_EQ(event("Показать", "clicked"), "");
  EXPECT_TRUE(l.probe->wait_line("visible=1", 5s)) << "Показать";
  event("Закрыть", "clicked");  // the process may end before it answers
  auto code = l.probe->wait_exit(5s);
  ASSERT_TRUE(code) << "Закрыть left the launcher running";
  EXPECT_EQ(*code, 0);
}

TEST(TrayItemProcessTest, AWatcherThatComesBackGetsTheItemAgain) {
  Launcher l;
  ASSERT_NO_FATAL_FAILURE(l.start_registered());
  // Returns only once the watcher's thread has given up the name, so the later `own` starts from a
  // clean release.
  l.watcher.disown();
  // Meanwhile the XEmbed icon stands in.
  EXPECT_TRUE(l.probe->wait_line("status_icon=1", 5s));
  ASSERT_TRUE(l.watcher.own());
  // The watcher never clears its list, so the registration from the start still counts and the new
  // one is the second, at index 1.
  auto regs = l.watcher.wait_registrations(2, 10s);
  ASSERT_EQ(regs.size(), 2u) << "no second registration";
  // The same unique name as before shows that the item came back on the same connection.
  EXPECT_EQ(regs[1].service, l.item);
  EXPECT_TRUE(l.probe->wait_line("status_icon=0", 5s));
  // Still served: the panel's click reaches the window.
  test::activate(l.watcher.connection(), l.item);
  EXPECT_TRUE(l.probe->wait_line("visible=0", 5s));
}

TEST(TrayItemProcessTest, AWatcherThatRefusesTheItemLeavesTheXEmbedIconInItsPlace) {
  // Only the bus, the watcher and the folders are used here; `start_registered` would insist on an
  // accepted item, so the test starts a probe of its own.
  Launcher l;
  ASSERT_FALSE(l.bus.address().empty()) << "dbus-daemon did not start";
  // Set before the name is taken, so even the first registration meets the refusal.
  l.watcher.refuse_registrations = true;
  ASSERT_TRUE(l.watcher.own());
  test::Child probe({test::probe_path().string()}, l.pe.env(l.bus.address()), l.pe.err());
  auto missing = probe.wait_all(
      {"visible=1", "status_icon=1", R"(icon="status icon" reason="the watcher refused the tray item")"}, 20s);
  EXPECT_TRUE(missing.empty()) << (missing.empty() ? "" : missing.front()) << "\n" << test::read_file(l.pe.err());
  // The watcher records a registration before refusing it, so one entry proves the launcher did
  // ask.
  EXPECT_EQ(l.watcher.wait_registrations(1, 10s).size(), 1u);
}

TEST(TrayItemProcessTest, WithoutAWatcherOrABusTheXEmbedIconIsUsedAndTheWindowOpens) {
  test::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  test::TrayProbeEnv pe;
  // Two ways to have no watcher: a working bus on which nobody owns the name, and an address whose
  // socket does not exist, so connecting fails.
  const struct {
    std::string bus, reason;
  } cases[] = {
      {bus.address(), "no StatusNotifierWatcher"},
      {"unix:path=" + (pe.appdata.path() / "no-bus").string(), "no session bus"},
  };
  for (const auto& c : cases) {
    test::Child probe({test::probe_path().string()}, pe.env(c.bus), pe.err());
    // The reason tells the two fallbacks apart, as both print "status_icon=1". The second case
    // waits for: icon="status icon" reason="no session bus".
    auto missing =
        probe.wait_all({"visible=1", "status_icon=1", R"(icon="status icon" reason=")" + c.reason + "\""}, 20s);
    EXPECT_TRUE(missing.empty()) << c.reason << ": " << (missing.empty() ? "" : missing.front()) << "\n"
                                 << test::read_file(pe.err());
  }
}

}  // namespace
}  // namespace hv::shell
