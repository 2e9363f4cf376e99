#pragma once
// The tray icon as panels of today's desktops show it: an org.kde.StatusNotifierItem object on
// the session bus, registered with the desktop's StatusNotifierWatcher under this connection's
// unique name. Its methods are served on the thread whose main context was current at export
// (the main thread here).
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/dbus_object.hpp"
#include "shell/icon_pixmap.hpp"
#include "shell/window_rules.hpp"

namespace hv::shell {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kItemPath = "/StatusNotifierItem";
inline constexpr const char* kMenuPath = "/MenuBar";

struct ItemLook {
  std::string id;       // Id
  std::string title;    // Title and the tooltip's title
  std::vector<IconPixmap> icon;
};

class StatusNotifierItem {
 public:
  // The host's clicks come to `on_event` as the icon's events: Activate (its primary click) as a
  // left press, SecondaryActivate as a middle press, ContextMenu (asked by hosts that do not
  // show the menu themselves) as a right release.
  using OnEvent = std::function<void(const TrayIconEvent&)>;
  StatusNotifierItem(ItemLook look, OnEvent on_event);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Serves the item at kItemPath (its Menu property names kMenuPath); false (with `error`) when
  // it cannot.
  bool export_on(GDBusConnection* connection, GError** error);
  // Asks the watcher to show the item. `done` gets the watcher's refusal, or an empty text.
  void register_with_watcher(std::function<void(std::string error)> done);

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                                   const gchar* property, GError** error, gpointer self);

  ItemLook look_;
  OnEvent on_event_;
  GCancellable* cancel_ = nullptr;  // an unanswered registration when the item goes
  DbusObject object_;  // last: unregistered first
};

}  // namespace hv::shell
