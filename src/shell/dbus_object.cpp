/*
 * Puts an object on a D-Bus connection and takes it off again on destruction. serve finds the
 * interface's description in a process-wide cache under a mutex, registers the object, and keeps a
 * connection reference only on success, so the destructor undoes just what was done.
 */
#include "shell/dbus_object.hpp"

#include <map>
#include <mutex>

namespace hv::shell {
namespace {

GDBusInterfaceInfo* interface_info(const char* introspection, const char* interface) {
  static std::mutex mu;
  // By the text's address (each is a constant); never destroyed, like the descriptions it holds.
  static auto* parsed = new std::map<const char*, GDBusNodeInfo*>();
  std::lock_guard lk(mu);
  // A new key starts as null, and a failed parse leaves it null, so the next call tries that text
  // again.
  auto& node = (*parsed)[introspection];
  if (!node) node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, interface) : nullptr;
}

}  // namespace

DbusObject::~DbusObject() {
  // Unregistering needs the connection, so its reference is dropped last.
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
  if (connection_) g_object_unref(connection_);
}

bool DbusObject::serve(GDBusConnection* connection, const char* path, const char* introspection,
                       const char* interface, const GDBusInterfaceVTable& vtable, gpointer self, GError** error) {
  GDBusInterfaceInfo* info = interface_info(introspection, interface);
  if (!info) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "no description of %s", interface);
    return false;
  }
  registration_ = g_dbus_connection_register_object(connection, path, info, &vtable, self, nullptr, error);
  if (!registration_) return false;
  connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  return true;
}

}  // namespace hv::shell
