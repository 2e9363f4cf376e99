#pragma once
// One object served on a D-Bus connection from its introspection text; unregistered when it
// goes. Its calls come on the thread whose main context was current at registration.
#include <gio/gio.h>

namespace hv::shell {

class DbusObject {
 public:
  DbusObject() = default;
  ~DbusObject();
  DbusObject(const DbusObject&) = delete;
  DbusObject& operator=(const DbusObject&) = delete;

  // Serves `interface` of `introspection` (parsed once per text, kept for the process) at
  // `path`; false with `error` set when it cannot.
  bool serve(GDBusConnection* connection, const char* path, const char* introspection, const char* interface,
             const GDBusInterfaceVTable& vtable, gpointer self, GError** error);
  GDBusConnection* connection() const { return connection_; }

 private:
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
};

}  // namespace hv::shell
