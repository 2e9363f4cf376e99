#pragma once
// The tray menu as panels read it over D-Bus (com.canonical.dbusmenu): a root (id 0) holding
// one standard item per definition, ids 1, 2, … in order. A click on an item reports its
// definition's id. Served on the thread whose main context was current at export (the main
// thread here).
#include <gio/gio.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dbus_object.hpp"
#include "shell/window_rules.hpp"

namespace hv::shell {

class DbusMenu {
 public:
  using OnClick = std::function<void(std::string_view item_id)>;
  DbusMenu(std::span<const MenuItemDefinition> items, OnClick on_click);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Serves the menu at `path` on `connection`; false (with `error` set) when it cannot.
  bool export_on(GDBusConnection* connection, const char* path, GError** error);

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                                   const gchar* property, GError** error, gpointer self);
  bool known(int id) const { return id >= 0 && static_cast<size_t>(id) <= items_.size(); }
  GVariant* properties(int id, const std::vector<std::string>& names) const;
  GVariant* layout(int id, int depth, const std::vector<std::string>& names) const;
  void call(const gchar* method, GVariant* params, GDBusMethodInvocation* invocation);

  std::vector<MenuItemDefinition> items_;
  OnClick on_click_;
  DbusObject object_;
};

}  // namespace hv::shell
