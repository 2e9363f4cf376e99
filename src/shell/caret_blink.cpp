#include "shell/caret_blink.hpp"

namespace hv::shell {
namespace {

constexpr const char* kBlink = "gtk-cursor-blink";

struct IdleCaret {
  GtkSettings* settings = nullptr;
  guint timer = 0;
  bool stopped = false;  // the window holds "gtk-cursor-blink" off over the desktop's value
};

bool desktop_blinks(IdleCaret* c) {
  gboolean blink = FALSE;
  g_object_get(c->settings, kBlink, &blink, nullptr);
  return blink;
}

gboolean on_idle(gpointer data) {
  auto* c = static_cast<IdleCaret*>(data);
  c->timer = 0;
  // A desktop that does not blink the caret is left as it is.
  if (!desktop_blinks(c)) return G_SOURCE_REMOVE;
  c->stopped = true;
  g_object_set(c->settings, kBlink, FALSE, nullptr);
  return G_SOURCE_REMOVE;
}

// Hands the setting back to the desktop: its value at this moment, and its later changes.
void give_back(IdleCaret* c) {
  if (!c->stopped) return;
  c->stopped = false;
  gtk_settings_reset_property(c->settings, kBlink);
}

void arm(IdleCaret* c) {
  if (c->timer) g_source_remove(c->timer);
  c->timer = 0;
  // The desktop's time-out as it is now; the largest time-outs are GTK's way of saying "never stop".
  gint timeout_s = 0;
  g_object_get(c->settings, "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  if (timeout_s <= 0 || static_cast<guint>(timeout_s) > G_MAXUINT / 1000) return;
  // Exact to the millisecond: a one-off per idle spell, so grouping with other timers buys nothing.
  c->timer = g_timeout_add(static_cast<guint>(timeout_s) * 1000, on_idle, c);
}

gboolean on_key(GtkWidget*, GdkEventKey*, gpointer data) {
  auto* c = static_cast<IdleCaret*>(data);
  give_back(c);
  arm(c);
  return FALSE;  // the key still goes to the page
}

void on_timeout_changed(GObject*, GParamSpec*, gpointer data) {
  auto* c = static_cast<IdleCaret*>(data);
  if (!c->stopped) arm(c);
}

void release(gpointer data) {
  auto* c = static_cast<IdleCaret*>(data);
  if (c->timer) g_source_remove(c->timer);
  g_signal_handlers_disconnect_by_data(c->settings, c);
  give_back(c);  // the settings outlive the window
  g_object_unref(c->settings);
  delete c;
}

}  // namespace

void stop_caret_blink_when_idle(GtkWindow* window) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  auto* c = new IdleCaret{GTK_SETTINGS(g_object_ref(settings))};
  g_object_set_data_full(G_OBJECT(window), "hv-idle-caret", c, release);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), c);
  // The desktop may change its time-out while the launcher runs.
  g_signal_connect(settings, "notify::gtk-cursor-blink-timeout", G_CALLBACK(on_timeout_changed), c);
  arm(c);
}

}  // namespace hv::shell
