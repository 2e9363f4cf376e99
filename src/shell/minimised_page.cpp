#include "shell/minimised_page.hpp"

namespace hv::shell {
namespace {

constexpr const char* kHadFocus = "hv-focus-before-minimise";

gboolean on_window_state(GtkWidget* window, GdkEventWindowState* e, gpointer data) {
  if ((e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0) return FALSE;
  GtkWidget* view = GTK_WIDGET(data);
  const bool minimised = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (minimised) {
    // Taking the view off screen clears the window's focus widget; remember whether the view
    // held it, so the keys typed after the restore reach the page again.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    const bool had = focus != nullptr && (focus == view || gtk_widget_is_ancestor(focus, view));
    g_object_set_data(G_OBJECT(view), kHadFocus, GINT_TO_POINTER(had ? 1 : 0));
  }
  // Unmaps the view without touching the window's layout, so the restored page keeps its size.
  gtk_widget_set_child_visible(view, !minimised);
  if (!minimised && g_object_get_data(G_OBJECT(view), kHadFocus) != nullptr) {
    g_object_set_data(G_OBJECT(view), kHadFocus, nullptr);
    // The page keeps its own focused element and caret; it only needs the keyboard back.
    gtk_widget_grab_focus(view);
  }
  return FALSE;  // GTK and WebKit still see the event
}

}  // namespace

void hide_page_while_minimised(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect_object(window, "window-state-event", G_CALLBACK(on_window_state), view, G_CONNECT_DEFAULT);
}

}  // namespace hv::shell
