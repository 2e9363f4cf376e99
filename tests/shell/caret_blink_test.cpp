// The caret stops blinking after the desktop's blink time-out without typing and blinks again at
// the next key press, on a real window under the X server.
#include <gtest/gtest.h>

#include "live_shell.hpp"
#include "shell/caret_blink.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;

class CaretBlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    settings_ = gtk_settings_get_default();
    g_object_get(settings_, "gtk-cursor-blink", &saved_blink_, "gtk-cursor-blink-timeout", &saved_timeout_, nullptr);
    g_object_set(settings_, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-timeout", 1, nullptr);
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_widget_show(GTK_WIDGET(window_));
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
    if (settings_)
      g_object_set(settings_, "gtk-cursor-blink", saved_blink_, "gtk-cursor-blink-timeout", saved_timeout_, nullptr);
  }
  bool blink() {
    gboolean on = FALSE;
    g_object_get(settings_, "gtk-cursor-blink", &on, nullptr);
    return on;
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
  gboolean saved_blink_ = TRUE;
  gint saved_timeout_ = 10;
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
  g_object_set(settings_, "gtk-cursor-blink", FALSE, nullptr);
  stop_caret_blink_when_idle(window_);
  press_key();
  EXPECT_FALSE(blink()) << "a key press turned blinking on where the desktop has it off";
}

TEST_F(CaretBlinkTest, AClosedWindowLeavesTheCaretBlinking) {
  stop_caret_blink_when_idle(window_);
  ASSERT_TRUE(test::spin_until([&] { return !blink(); }, 5s));
  gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  EXPECT_TRUE(blink()) << "the closed window left the desktop's caret steady";
}

}  // namespace
}  // namespace hv::shell
