#include "shell/caret_blink.hpp"

namespace hv::shell {
namespace {

struct IdleCaret {
  GtkSettings* settings = nullptr;
  guint timeout_s = 0;
  guint timer = 0;
  bool stopped = false;
};

void set_blink(IdleCaret* c, bool on) {
  c->stopped = !on;
  g_object_set(c->settings, "gtk-cursor-blink", on ? TRUE : FALSE, nullptr);
}

gboolean on_idle(gpointer data) {
  auto* c = static_cast<IdleCaret*>(data);
  c->timer = 0;
  set_blink(c, false);
  return G_SOURCE_REMOVE;
}

void arm(IdleCaret* c) {
  if (c->timer) g_source_remove(c->timer);
  // Exact to the millisecond: a one-off per idle spell, so grouping with other timers buys nothing.
  c->timer = g_timeout_add(c->timeout_s * 1000, on_idle, c);
}

gboolean on_key(GtkWidget*, GdkEventKey*, gpointer data) {
  auto* c = static_cast<IdleCaret*>(data);
  if (c->stopped) set_blink(c, true);
  arm(c);
  return FALSE;  // the key still goes to the page
}

void release(gpointer data) {
  auto* c = static_cast<IdleCaret*>(data);
  if (c->timer) g_source_remove(c->timer);
  if (c->stopped) set_blink(c, true);  // the settings outlive the window
  g_object_unref(c->settings);
  delete c;
}

}  // namespace

void stop_caret_blink_when_idle(GtkWindow* window) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window));
  gboolean blink = FALSE;
  gint timeout_s = 0;
  g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  // The largest time-outs are GTK's way of saying "never stop".
  if (!blink || timeout_s <= 0 || static_cast<guint>(timeout_s) > G_MAXUINT / 1000) return;
  auto* c = new IdleCaret{GTK_SETTINGS(g_object_ref(settings)), static_cast<guint>(timeout_s)};
  g_object_set_data_full(G_OBJECT(window), "hv-idle-caret", c, release);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), c);
  arm(c);
}

}  // namespace hv::shell
