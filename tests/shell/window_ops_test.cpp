// setup, the tray and the window handlers on the real window `main`.
#include <gtest/gtest.h>

#include <optional>

#include "auth/keyring_fixture.hpp"
#include "core/app_data.hpp"
#include "core/logging/capture.hpp"
#include "live_shell.hpp"
#include "servers/service.hpp"
#include "shell/window_ops.hpp"
#include "startup.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;

// Drives setup, the tray and the window handlers through one live GTK shell that outlasts each
// test, and reads the results back from the real widgets. SetUp borrows that shell and runs setup
// only while it has no tray icon, so the window and tray of an earlier test are reused. A test
// that looks at visibility therefore first sets a known state with set_visible. Input goes in as
// built GDK events or menu activations, and the main loop spins briefly where GTK has to catch up.
class WindowOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = &test::live_shell();
    ASSERT_TRUE(shell_->app) << "no display";
    app_ = shell_->app.get();
    if (!app_->tray_icon()) {
      auto r = setup(*app_, nullptr, {});
      ASSERT_TRUE(r) << r.error();
    }
  }
  bool visible() { return gtk_widget_get_visible(GTK_WIDGET(shell_->window())); }
  // Hiding goes straight to the widget, while showing takes the shell's own path. A failed
  // ASSERT_EQ in here leaves only this helper, and the calling test runs on.
  void set_visible(bool v) {
    if (v)
      show_main_window(*app_);
    else
      gtk_widget_hide(GTK_WIDGET(shell_->window()));
    test::spin_for(20ms);
    ASSERT_EQ(visible(), v);
  }
  // The event as GTK delivers it to the tray icon's handlers.
  // Without a time, each event comes long after the one before, so no two presses pair up.
  void tray_button(GdkEventType type, guint button, std::optional<guint32> time = std::nullopt) {
    // A given time also moves the clock, so a later call without one lands 60000 ms after it. From
    // the starting 1000000, the first untimed event is stamped 1060000.
    clock_ = time.value_or(clock_ + 60000);
    GdkEvent* e = gdk_event_new(type);
    e->button.button = button;
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own;
    // without it the shell's GdkWindow would lose a reference on each press.
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(shell_->window()))));
    e->button.time = clock_;
    gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gboolean handled = FALSE;
    // GTK reports a double press through the press signal too, so only a release takes the other
    // name. The handlers return a gboolean, which needs a place to be written.
    g_signal_emit_by_name(app_->tray_icon(), type == GDK_BUTTON_RELEASE ? "button-release-event" : "button-press-event",
                          e, &handled);
    gdk_event_free(e);
    test::spin_for(20ms);
  }
  test::LiveShell* shell_ = nullptr;
  ShellApp* app_ = nullptr;
  // The fixture is built anew for each test, so this time starts over although the shell lives on.
  guint32 clock_ = 1000000;
};

TEST_F(WindowOpsTest, SetupStartsTheHooksBuildsTheTrayAndShowsTheWindow) {
  // A fresh setup on a hidden window.
  set_visible(false);
  std::vector<std::string> order;
  Runtime* got_runtime = nullptr;
  AppHandle* got_app = nullptr;
  // The test needs only a distinct address to compare later, so the pointer wraps an int. The
  // deleter casts back so that delete gets the type that new made.
  auto cache = std::shared_ptr<ServersCache>(reinterpret_cast<ServersCache*>(new int(0)),
                                             [](ServersCache* p) { delete reinterpret_cast<int*>(p); });
  std::shared_ptr<ServersCache> got_cache;
  SetupHooks hooks;
  hooks.start_discord_presence = [&](AppHandle& a) {
    order.push_back("presence");
    got_app = &a;
  };
  hooks.spawn_servers_refresh = [&](Runtime& rt, std::shared_ptr<ServersCache> c) {
    order.push_back("refresh");
    got_runtime = &rt;
    got_cache = c;
  };
  auto r = setup(*app_, cache, hooks);
  ASSERT_TRUE(r) << r.error();
  // Comparing the whole list checks the order and also that each hook ran exactly once.
  EXPECT_EQ(order, (std::vector<std::string>{"presence", "refresh"}));
  EXPECT_EQ(got_app, app_);
  EXPECT_EQ(got_runtime, &shell_->runtime);
  EXPECT_EQ(got_cache, cache);

  std::vector<std::string> labels;
  // The caller owns the returned list but not the menu items in it, so only the list is freed.
  GList* children = gtk_container_get_children(GTK_CONTAINER(app_->tray_menu()));
  for (GList* l = children; l; l = l->next) {
    labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(l->data)));
    EXPECT_EQ(gtk_menu_item_get_accel_path(GTK_MENU_ITEM(l->data)), nullptr);
  }
  g_list_free(children);
  EXPECT_EQ(labels, (std::vector<std::string>{"Закрыть", "Показать", "Скрыть"}));

  // GtkStatusIcon is deprecated in GTK, and these macros silence the warnings for the calls
  // between them. The tooltip text is a fresh copy, which the caller frees.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gchar* tooltip = gtk_status_icon_get_tooltip_text(app_->tray_icon());
  EXPECT_STREQ(tooltip, "Halvane");
  g_free(tooltip);
  EXPECT_EQ(gtk_status_icon_get_storage_type(app_->tray_icon()), GTK_IMAGE_PIXBUF);
  G_GNUC_END_IGNORE_DEPRECATIONS

  test::spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell_->window())); }, 5s);
  EXPECT_TRUE(visible());
  int w = 0, h = 0;
  gtk_window_get_size(shell_->window(), &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 740);
  EXPECT_FALSE(gtk_window_get_decorated(shell_->window()));
  EXPECT_TRUE(gtk_window_get_resizable(shell_->window()));
  EXPECT_STREQ(gtk_window_get_title(shell_->window()), "Halvane");
}

// setup depends on GTK's default icon list, which the whole process shares. With that list empty
// it returns an error.
TEST_F(WindowOpsTest, SetupFailsWithoutAnApplicationIcon) {
  GList* saved = gtk_window_get_default_icon_list();
  ASSERT_NE(saved, nullptr) << "the build embeds an icon";
  gtk_window_set_default_icon_list(nullptr);
  auto r = setup(*app_, nullptr, {});
  gtk_window_set_default_icon_list(saved);
  g_list_free(saved);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "в сборке нет иконки приложения");
}

TEST_F(WindowOpsTest, LeftPressOnTheTrayIconTogglesAndNothingElseDoes) {
  set_visible(true);
  tray_button(GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY);
  EXPECT_FALSE(visible());
  tray_button(GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY);
  EXPECT_TRUE(visible());

  // Both starting states are needed: an event that wrongly hides would go unnoticed on a hidden
  // window, and one that wrongly shows would go unnoticed on a visible one.
  for (bool start : {true, false}) {
    set_visible(start);
    tray_button(GDK_BUTTON_RELEASE, GDK_BUTTON_PRIMARY);
    tray_button(GDK_BUTTON_PRESS, GDK_BUTTON_MIDDLE);
    tray_button(GDK_BUTTON_RELEASE, GDK_BUTTON_MIDDLE);
    tray_button(GDK_2BUTTON_PRESS, GDK_BUTTON_PRIMARY);
    tray_button(GDK_BUTTON_PRESS, GDK_BUTTON_SECONDARY);
    EXPECT_EQ(visible(), start);
    EXPECT_FALSE(gtk_widget_get_visible(app_->tray_menu()));
    // The right button going up opens the menu, and toggles nothing.
    tray_button(GDK_BUTTON_RELEASE, GDK_BUTTON_SECONDARY);
    EXPECT_EQ(visible(), start);
    EXPECT_TRUE(gtk_widget_get_visible(app_->tray_menu()));
    // Closes the menu again, because the next round expects it hidden until the right button goes
    // up.
    gtk_menu_popdown(GTK_MENU(app_->tray_menu()));
  }
}

TEST_F(WindowOpsTest, ADoubleClickOnTheTrayIconTogglesOnce) {
  for (bool start : {true, false}) {
    set_visible(start);
    const guint32 t = clock_ + 60000;
    // Half the current limit keeps the second press inside it whatever the setting is. With a
    // limit of 400 ms, the presses come at t and t + 200, with the release between them at t +
    // 100.
    const guint32 half = double_click_rule().time_ms / 2;
    tray_button(GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY, t);
    tray_button(GDK_BUTTON_RELEASE, GDK_BUTTON_PRIMARY, t + half / 2);
    tray_button(GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY, t + half);
    tray_button(GDK_2BUTTON_PRESS, GDK_BUTTON_PRIMARY, t + half);
    tray_button(GDK_BUTTON_RELEASE, GDK_BUTTON_PRIMARY, t + half + 1);
    // The first press toggles, and neither the second press nor the double-press event toggles
    // back, so the state is the opposite of the start.
    EXPECT_EQ(visible(), !start);
    // A later click toggles again.
    tray_button(GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY);
    EXPECT_EQ(visible(), start);
  }
}

TEST_F(WindowOpsTest, TrayMenuItems) {
  // Looks an item up by its position: 0 quits, 1 shows, 2 hides. The returned item still belongs
  // to the menu and stays valid after the list is freed.
  auto item = [&](int index) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(app_->tray_menu()));
    auto* w = GTK_MENU_ITEM(g_list_nth_data(children, index));
    g_list_free(children);
    return w;
  };
  set_visible(true);
  gtk_menu_item_activate(item(2));  // Скрыть
  test::spin_for(20ms);
  EXPECT_FALSE(visible());
  gtk_menu_item_activate(item(2));  // hiding a hidden window changes nothing
  EXPECT_FALSE(visible());
  gtk_menu_item_activate(item(1));  // Показать
  test::spin_for(20ms);
  EXPECT_TRUE(visible());
  // No menu item carries this id, so the handler is called directly. An id it does not know must
  // leave the window as it is.
  on_tray_menu_event(*app_, "unknown");
  EXPECT_TRUE(visible());

  // The shell's exit codes pile up across tests, so the check is for one more than before, not for
  // a total of one.
  const auto before = shell_->exit_codes().size();
  gtk_menu_item_activate(item(0));  // Закрыть
  auto codes = shell_->exit_codes();
  ASSERT_EQ(codes.size(), before + 1);
  EXPECT_EQ(codes.back(), 0);
}

TEST_F(WindowOpsTest, SecondInstanceAndShowBringTheWindowBack) {
  set_visible(false);
  // Neither an unfamiliar argument nor a foreign working folder keeps the window from coming back.
  on_second_instance(*app_, {"--anything"}, "/elsewhere");
  test::spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell_->window())); }, 5s);
  EXPECT_TRUE(visible());
  // show_main_window focuses the window.
  EXPECT_TRUE(test::spin_until([&] { return gtk_window_is_active(shell_->window()) != FALSE; }, 3s));
}

TEST_F(WindowOpsTest, FitLeavesAWindowThatFitsAsCreated) {
  set_visible(true);
  int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
  gtk_window_get_position(shell_->window(), &x0, &y0);
  gtk_window_get_size(shell_->window(), &w0, &h0);
  fit_window_to_monitor(shell_->window());
  // Gives a move or resize time to take effect, so that an unwanted one would show in the values
  // read next.
  test::spin_for(50ms);
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(shell_->window(), &x, &y);
  gtk_window_get_size(shell_->window(), &w, &h);
  EXPECT_EQ(std::tie(x, y, w, h), std::tie(x0, y0, w0, h0));
  fit_window_to_monitor(nullptr);  // no window: nothing
}

// Start-up as run does it: the legacy token step, then the shell's setup, which shows the window.
TEST_F(WindowOpsTest, AFailedLegacyTokenStepIsLoggedAndTheWindowStillOpens) {
  test::KeyringSandbox keyring;
  // Makes the keyring turn down the write, so the migration fails at the point where the token
  // would be stored.
  keyring.store->refuse_writes = true;
  const auto config = app_data_dir() / "config.json";
  const std::string text = R"({"authToken":"legacy-token","ramAllocation":4})";
  test::write_file(config, text);
  set_visible(false);
  // Capturing has to begin before the step runs, or its warning would be missed.
  log::Capture logs;

  auto cache = prepare_session_and_cache();
  // The step hands back a cache even though the migration failed, and the same cache then goes
  // into setup below.
  ASSERT_TRUE(cache);
  auto warning = logs.find("auth: legacy token migration failed");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->level, log::Level::Warn);
  EXPECT_EQ(warning->target, "halvane_lib");
  auto error = log::field(*warning, "error");
  ASSERT_TRUE(error);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(error->rfind("Keyring(", 0), 0u) << *error;
  EXPECT_NE(error->find("refused by test: write"), std::string::npos) << *error;
  EXPECT_EQ(test::read_file(config), text);  // kept for the next start
  EXPECT_FALSE(keyring.store->stored());

  auto r = setup(*app_, cache, {});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(test::spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell_->window())) != FALSE; }, 5s));
  EXPECT_TRUE(visible());
  // Removes the legacy token so that later tests in this process do not find it.
  std::filesystem::remove(config);
}

}  // namespace
}  // namespace hv::shell
