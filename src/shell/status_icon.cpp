/*
 * Wires a GtkStatusIcon to the shell's tray handlers. Press and release share one callback: it
 * converts the GDK event, runs it through the press pairing, hands it to the tray handler, then
 * pops up the menu if the event asks for it. The pairing state and the menu pointer travel as
 * object data on the icon.
 */
#include "shell/status_icon.hpp"

#include <string>

#include "shell/window_ops.hpp"
#include "shell/window_rules.hpp"

namespace hv::shell {
namespace {

// The icon's press pairing and menu, kept with the icon for its lifetime.
constexpr const char* kPressPairingKey = "halvane-press-pairing";
constexpr const char* kMenuKey = "halvane-menu";

gboolean on_icon_button(GtkStatusIcon* icon, GdkEventButton* e, gpointer data) {
  auto& app = *static_cast<ShellApp*>(data);
  auto event = tray_event_from(*e);
  if (auto* pairing = static_cast<TrayPressPairing*>(g_object_get_data(G_OBJECT(icon), kPressPairingKey)))
    event = pairing->pair(event, double_click_rule());
  on_tray_icon_event(app, event);
  auto* menu = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(icon), kMenuKey));
  if (tray_event_opens_menu(event) && menu) gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent*>(e));
  // TRUE ends the signal's emission, so no later handler sees the click.
  return TRUE;
}

}  // namespace

GtkStatusIcon* create_status_icon(ShellApp& app, GdkPixbuf* pixbuf, GtkWidget* menu) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icon = gtk_status_icon_new_from_pixbuf(pixbuf);
  if (!icon) return nullptr;
  gtk_status_icon_set_tooltip_text(icon, std::string(kTrayTooltip).c_str());
  gtk_status_icon_set_title(icon, std::string(kTrayTooltip).c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_set_data_full(G_OBJECT(icon), kPressPairingKey, new TrayPressPairing(),
                         [](gpointer p) { delete static_cast<TrayPressPairing*>(p); });
  // Borrowed, with no destroy function, unlike the pairing: the menu has to outlive the icon, so
  // Tray drops the icon before destroying the menu.
  g_object_set_data(G_OBJECT(icon), kMenuKey, menu);
  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_icon_button), &app);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_icon_button), &app);
  return icon;
}

void destroy_status_icon(GtkStatusIcon* icon) {
  if (!icon) return;
  // A reference held elsewhere could keep the icon alive past the unref; this stops it from
  // calling back into the app.
  g_signal_handlers_disconnect_matched(icon, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(on_icon_button), nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(icon, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(icon);
}

}  // namespace hv::shell
