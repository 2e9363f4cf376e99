// The caret stops blinking after the desktop's blink time-out without typing and follows the
// desktop again at the next key press, on a real window with the desktop's settings served by a
// settings daemon that changes them while the program runs.
#include <gtest/gtest.h>

#include "live_shell.hpp"
#include "private_desktop.hpp"
#include "shell/caret_blink.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;

constexpr const char* kBlinking = "Net/CursorBlink 1\nGtk/CursorBlinkTimeout 1\n";
constexpr const char* kSteady = "Net/CursorBlink 0\nGtk/CursorBlinkTimeout 1\n";

// The desktop's settings come from its settings daemon, below anything the program sets.
test::PrivateDesktop& desktop() {
  static test::PrivateDesktop d(false, kBlinking);
  return d;
}

class CaretBlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    settings_ = gtk_settings_get_default();
    set_desktop(kBlinking, true);
    ASSERT_TRUE(test::spin_until([&] { return blink() && timeout() == 1; }, 10s)) << "the desktop's settings never came";
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_show(GTK_WIDGET(window_));
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    if (settings_) gtk_settings_reset_property(settings_, "gtk-cursor-blink");
  }
  // The desktop changes its setting; true once the program has heard of it.
  bool set_desktop(const char* settings, bool blinking) {
    desktop().change_settings(settings);
    return test::spin_until([&] { return desktop_blinks() == blinking; }, 10s);
  }
  // What the desktop says, whatever the program has set over it.
  bool desktop_blinks() {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_BOOLEAN);
    bool on = gdk_screen_get_setting(gdk_screen_get_default(), "gtk-cursor-blink", &v) && g_value_get_boolean(&v);
    g_value_unset(&v);
    return on;
  }
  // What the program's windows follow.
  bool blink() {
    gboolean on = FALSE;
    g_object_get(settings_, "gtk-cursor-blink", &on, nullptr);
    return on;
  }
  int timeout() {
    gint t = 0;
    g_object_get(settings_, "gtk-cursor-blink-timeout", &t, nullptr);
    return t;
  }
  // A key press as GTK delivers it to the window.
  void press_key() {
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window_))));
    e->key.keyval = GDK_KEY_a;
    e->key.time = GDK_CURRENT_TIME;
    gboolean handled = FALSE;
    g_signal_emit_by_name(window_, "key-press-event", e, &handled);
    gdk_event_free(e);
  }
  GtkSettings* settings_ = nullptr;
  GtkWindow* window_ = nullptr;
};

TEST_F(CaretBlinkTest, StopsAfterTheTimeOutAndResumesAtTheNextKey) {
  stop_caret_blink_when_idle(window_);
  EXPECT_TRUE(blink()) << "the caret stopped before the time-out";
  ASSERT_TRUE(test::spin_until([&] { return !blink(); }, 5s)) << "the caret still blinks after the time-out";

  press_key();
  EXPECT_TRUE(blink()) << "a key press did not bring the blinking back";
  ASSERT_TRUE(test::spin_until([&] { return !blink(); }, 5s)) << "the caret blinks forever after the key press";
}

TEST_F(CaretBlinkTest, TypingKeepsItBlinking) {
  stop_caret_blink_when_idle(window_);
  // A fifth of the time-out between keys, for two time-outs: the caret never stops.
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < until) {
    press_key();
    test::spin_for(200ms);
    ASSERT_TRUE(blink()) << "the caret stopped while the user was typing";
  }
}

TEST_F(CaretBlinkTest, ADesktopWithoutBlinkingIsLeftAlone) {
  ASSERT_TRUE(set_desktop(kSteady, false));
  ASSERT_TRUE(test::spin_until([&] { return !blink(); }, 5s));
  stop_caret_blink_when_idle(window_);
  press_key();
  EXPECT_FALSE(blink()) << "a key press turned blinking on where the desktop has it off";
  // The desktop turns blinking on later: the caret blinks, then stops after the time-out.
  ASSERT_TRUE(set_desktop(kBlinking, true));
  EXPECT_TRUE(test::spin_until([&] { return blink(); }, 5s)) << "the desktop's change was not followed";
  press_key();
  EXPECT_TRUE(test::spin_until([&] { return !blink(); }, 5s)) << "the caret blinks forever";
}

TEST_F(CaretBlinkTest, TheDesktopsChangesWhileRunningAreFollowed) {
  stop_caret_blink_when_idle(window_);
  ASSERT_TRUE(test::spin_until([&] { return !blink(); }, 5s));

  // Stopped for being idle while the desktop turns blinking off: the next key gives the desktop's
  // value back, which is off.
  ASSERT_TRUE(set_desktop(kSteady, false));
  press_key();
  EXPECT_FALSE(blink()) << "a key press turned blinking on where the desktop has since turned it off";

  // Blinking again after a key: the desktop's later changes reach the program at once.
  ASSERT_TRUE(set_desktop(kBlinking, true));
  EXPECT_TRUE(test::spin_until([&] { return blink(); }, 5s)) << "the desktop turned blinking on, the program did not";
  press_key();
  ASSERT_TRUE(set_desktop(kSteady, false));
  EXPECT_TRUE(test::spin_until([&] { return !blink(); }, 5s)) << "the desktop turned blinking off, the program did not";
}

TEST_F(CaretBlinkTest, AClosedWindowLeavesTheCaretBlinking) {
  stop_caret_blink_when_idle(window_);
  ASSERT_TRUE(test::spin_until([&] { return !blink(); }, 5s));
  gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  EXPECT_TRUE(blink()) << "the closed window left the desktop's caret steady";
  ASSERT_TRUE(set_desktop(kSteady, false));
  EXPECT_TRUE(test::spin_until([&] { return !blink(); }, 5s)) << "the closed window keeps the desktop's setting";
}

}  // namespace
}  // namespace hv::shell
