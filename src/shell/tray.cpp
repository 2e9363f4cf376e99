#include "shell/tray.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "core/logging/log.hpp"
#include "shell/dbus_menu.hpp"
#include "shell/status_icon.hpp"
#include "shell/status_notifier_item.hpp"
#include "shell/window_ops.hpp"
#include "shell/window_rules.hpp"

namespace hv::shell {
namespace {

constexpr std::string_view kTarget = "halvane_lib::shell";
// A set-up question to the bus daemon: a daemon that does not answer in this time counts as no watcher,
// and the name watch still follows the watcher once the daemon answers.
constexpr gint kBusQueryMs = 2000;

void log_choice(const char* icon, const char* reason) {
  log::debug(kTarget, "shell: tray icon chosen", {log::f("icon", icon), log::f("reason", reason)});
}

// XEmbed trays exist only on X11.
bool on_x11(GdkDisplay* display) {
#ifdef GDK_WINDOWING_X11
  return display && GDK_IS_X11_DISPLAY(display);
#else
  (void)display;
  return false;
#endif
}

}  // namespace

Tray::Tray(ShellApp& app, GdkPixbuf* icon, GtkWidget* menu)
    : app_(app), icon_(GDK_PIXBUF(g_object_ref(icon))), menu_(menu) {}

Tray::~Tray() {
  if (watch_) g_bus_unwatch_name(watch_);
  item_.reset();
  dbus_menu_.reset();
  drop_status_icon();
  if (menu_) gtk_widget_destroy(menu_);
  if (bus_) g_object_unref(bus_);
  g_object_unref(icon_);
}

Result<std::unique_ptr<Tray>, std::string> Tray::create(ShellApp& app, GdkPixbuf* icon, GtkWidget* menu) {
  std::unique_ptr<Tray> tray(new Tray(app, icon, menu));
  // A connection of the tray's own: the shared one would end the process if the bus went away.
  GError* err = nullptr;
  GDBusConnection* bus = nullptr;
  if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err)) {
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
  }
  if (!bus) {
    log::debug(kTarget, "shell: no session bus for the tray", {log::f("error", err ? err->message : "")});
    if (err) g_error_free(err);
  }
  const bool item = bus && tray->serve_item(bus);
  if (bus) g_object_unref(bus);
  if (item && tray->watcher_present()) {
    tray->item_chosen_ = true;
    log_choice("status notifier item", "a StatusNotifierWatcher runs");
  } else if (!tray->use_status_icon(!bus    ? "no session bus"
                                    : item ? "no StatusNotifierWatcher"
                                           : "the item cannot be served")) {
    tray->menu_ = nullptr;  // the caller keeps it
    return fail(std::string("не удалось создать значок в области уведомлений"));
  }
  // The first answer comes from the main loop: registration, or nothing new when no watcher runs.
  if (item)
    tray->watch_ = g_bus_watch_name_on_connection(tray->bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  on_watcher_appeared, on_watcher_vanished, tray.get(), nullptr);
  return tray;
}

bool Tray::serve_item(GDBusConnection* bus) {
  auto dbus_menu = std::make_unique<DbusMenu>(kTrayMenu, [this](std::string_view id) { on_tray_menu_event(app_, id); });
  // As the status icon's presses: the handler decides, and a right release opens the menu, which
  // only X11 can place without a pointer event of its own.
  auto on_event = [this](const TrayIconEvent& e) {
    on_tray_icon_event(app_, e);
    if (tray_event_opens_menu(e) && menu_ && on_x11(gtk_widget_get_display(menu_)))
      gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
  };
  auto item = std::make_unique<StatusNotifierItem>(
      ItemLook{std::string(kTrayTooltip), std::string(kTrayTooltip), icon_pixmaps(icon_)}, std::move(on_event));
  GError* err = nullptr;
  if (!dbus_menu->export_on(bus, kMenuPath, &err) || !item->export_on(bus, &err)) {
    log::debug(kTarget, "shell: the tray item cannot be served", {log::f("error", err ? err->message : "")});
    if (err) g_error_free(err);
    return false;
  }
  bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  dbus_menu_ = std::move(dbus_menu);
  item_ = std::move(item);
  return true;
}

bool Tray::watcher_present() const {
  GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcherName),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusQueryMs, nullptr, nullptr);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

bool Tray::use_status_icon(const char* reason) {
  if (!on_x11(gdk_display_get_default())) {
    log_choice("none", "no XEmbed tray outside X11");
    return true;
  }
  if (!status_icon_) {
    status_icon_ = create_status_icon(app_, icon_, menu_);
    if (!status_icon_) return false;
  }
  log_choice("status icon", reason);
  return true;
}

void Tray::drop_status_icon() {
  destroy_status_icon(status_icon_);
  status_icon_ = nullptr;
}

void Tray::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  self->drop_status_icon();
  if (!self->item_chosen_) log_choice("status notifier item", "a StatusNotifierWatcher appeared");
  self->item_chosen_ = true;
  std::string watcher = owner ? owner : "";
  // The answer never comes after the tray is gone: the item cancels its call when destroyed.
  self->item_->register_with_watcher([self, watcher](std::string error) {
    if (error.empty()) {
      log::debug(kTarget, "shell: tray item registered", {log::f("watcher", watcher)});
      return;
    }
    log::warn(kTarget, "shell: the watcher refused the tray item", {log::f("error", error)});
    self->item_chosen_ = false;
    (void)self->use_status_icon("the watcher refused the tray item");
  });
}

void Tray::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  if (!self->item_chosen_) return;  // the first answer where no watcher ran at set-up
  self->item_chosen_ = false;
  // Until a watcher comes (back), the status icon stands in where an XEmbed tray may show it.
  if (!self->use_status_icon("the StatusNotifierWatcher went away"))
    log::warn(kTarget, "shell: the tray icon cannot be created");
}

}  // namespace hv::shell
