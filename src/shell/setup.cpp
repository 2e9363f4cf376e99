/*
 * Turns a hidden window into a usable application: starts the background hooks, builds the tray
 * menu and icon, then shows the window. install_default_icon must run before setup, which reads
 * the icon back from GTK's default list. The hooks start before the steps that can fail, so their
 * work may already be under way when setup returns an error and run_shell leaves the event loop.
 */
#include "shell/setup.hpp"

#include <gtk/gtk.h>

#include "shell/page_files.hpp"
#include "shell/shell_app.hpp"
#include "shell/tray.hpp"
#include "shell/window_ops.hpp"
#include "shell/window_rules.hpp"

namespace hv::shell {

bool install_default_icon() {
  const auto png = app_icon_png();
  if (png.empty()) return false;
  auto* loader = gdk_pixbuf_loader_new();
  GError* err = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &err) &&
            gdk_pixbuf_loader_close(loader, &err);
  if (err) g_error_free(err);
  if (ok) {
    // The loader must be closed before this: closing finishes the decoding. The pixbuf still
    // belongs to the loader, and GTK takes its own reference when it becomes the default icon.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_default_icon(pixbuf);
    else
      ok = false;
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return ok;
}

Result<void, std::string> setup(ShellApp& app, std::shared_ptr<ServersCache> cache, const SetupHooks& hooks) {
  // 1-2: the presence thread and the server list's background refresh.
  if (hooks.start_discord_presence) hooks.start_discord_presence(app);
  if (hooks.spawn_servers_refresh) hooks.spawn_servers_refresh(app.runtime(), cache);

  // 3: the menu items, then the menu, in table order.
  std::vector<GtkWidget*> items;
  for (const auto& def : kTrayMenu) {
    GtkWidget* item = gtk_menu_item_new_with_label(std::string(def.label).c_str());
    if (!item) return fail("не удалось создать пункт меню " + std::string(def.id));
    // The item owns this copy of the id and frees it when destroyed. The handler reads it back
    // from the item, because its one data pointer is taken by the app.
    g_object_set_data_full(G_OBJECT(item), "halvane-id", g_strdup(std::string(def.id).c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                       on_tray_menu_event(*static_cast<ShellApp*>(data),
                                          static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "halvane-id")));
                     }),
                     &app);
    items.push_back(item);
  }
  GtkWidget* menu = gtk_menu_new();
  if (!menu) return fail(std::string("не удалось создать меню"));
  // GTK menu items start hidden, and showing the menu does not show them.
  for (GtkWidget* item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
  }

  // 4: the default window icon.
  GList* icons = gtk_window_get_default_icon_list();
  // run_shell ignores the result of install_default_icon, so a missing or unreadable icon is
  // reported here.
  if (!icons) {
    gtk_widget_destroy(menu);
    return fail(std::string(kNoIconError));
  }
  auto* pixbuf = GDK_PIXBUF(icons->data);

  // 5: the tray icon: the one the desktop can show (the tray owns the menu from here).
  auto tray = Tray::create(app, pixbuf, menu);
  // Only the list cells are ours; the pixbufs belong to GTK.
  g_list_free(icons);
  if (!tray) {
    gtk_widget_destroy(menu);
    return fail(std::move(tray).error());
  }
  app.keep_tray(std::move(tray).value());

  // 6: fit and show.
  if (GtkWindow* w = app.find_window(kMainWindow.label)) {
    fit_window_to_monitor(w);
    gtk_widget_show(GTK_WIDGET(w));
  }
  return {};
}

}  // namespace hv::shell
