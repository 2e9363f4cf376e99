#pragma once
// The XEmbed tray icon (GtkStatusIcon): shown only by a system tray on X11. Its presses are
// paired into double clicks as the tray handlers expect; the right button's release opens `menu`.
#include <gtk/gtk.h>

namespace hv::shell {

class ShellApp;

// The icon with the tooltip and title "Halvane", wired to `app`'s tray handlers; nothing when
// GTK cannot create it.
GtkStatusIcon* create_status_icon(ShellApp& app, GdkPixbuf* pixbuf, GtkWidget* menu);

// Takes the icon off the tray and drops it.
void destroy_status_icon(GtkStatusIcon* icon);

}  // namespace hv::shell
