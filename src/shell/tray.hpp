#pragma once
// The tray: which icon the desktop can show, chosen at set-up and kept up to date. Where a
// StatusNotifierWatcher owns its name on the session bus (KDE Plasma, GNOME with its AppIndicator
// extension, XFCE, Cinnamon, MATE, Wayland panels), the StatusNotifierItem with its D-Bus menu;
// otherwise the XEmbed status icon. The watcher's name is followed: when a panel restarts the
// item registers again, and while no watcher runs the status icon stands in on X11 (elsewhere no
// XEmbed tray can exist, and there is no icon). All on the main thread.
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "core/result.hpp"

namespace hv::shell {

class ShellApp;
class DbusMenu;
class StatusNotifierItem;

class Tray {
 public:
  // Takes `menu` (the GTK menu of the status icon) on success. Fails only when the status icon
  // is needed and cannot be created; no session bus or no tray at all is no failure.
  static Result<std::unique_ptr<Tray>, std::string> create(ShellApp& app, GdkPixbuf* icon, GtkWidget* menu);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  GtkStatusIcon* status_icon() const { return status_icon_; }
  GtkWidget* menu() const { return menu_; }

 private:
  Tray(ShellApp& app, GdkPixbuf* icon, GtkWidget* menu);
  bool serve_item(GDBusConnection* bus);
  bool watcher_present() const;
  bool use_status_icon(const char* reason);
  void drop_status_icon();
  static void on_watcher_appeared(GDBusConnection*, const gchar* name, const gchar* owner, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar* name, gpointer self);

  ShellApp& app_;
  GdkPixbuf* icon_;
  GtkWidget* menu_;
  GtkStatusIcon* status_icon_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::unique_ptr<DbusMenu> dbus_menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  guint watch_ = 0;
  bool item_chosen_ = false;  // the item, not the status icon, is the tray's icon now
};

}  // namespace hv::shell
