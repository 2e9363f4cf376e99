#include "shell/minimised_page.hpp"

namespace hv::shell {
namespace {

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer view) {
  if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
    // Unmaps the view without touching the window's layout, so the restored page keeps its size.
    gtk_widget_set_child_visible(GTK_WIDGET(view), (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) == 0);
  }
  return FALSE;  // GTK and WebKit still see the event
}

}  // namespace

void hide_page_while_minimised(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect_object(window, "window-state-event", G_CALLBACK(on_window_state), view, G_CONNECT_DEFAULT);
}

}  // namespace hv::shell
