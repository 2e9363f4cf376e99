/*
 * Publishes the tray icon as a D-Bus object and turns the host's method calls into TrayIconEvents.
 * export_on must succeed before register_with_watcher, since registration uses the connection the
 * object is served on. Panels read the item's look through on_get_property; clicks arrive in
 * on_call, which answers the caller and then runs the owner's callback. One cancellable ties a
 * pending registration to the item's lifetime.
 */
#include "shell/status_notifier_item.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace hv::shell {
namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";

constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Activate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Scroll">
      <arg type="i" name="delta" direction="in"/>
      <arg type="s" name="orientation" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg type="s" name="status"/>
    </signal>
  </interface>
</node>)xml";

// Returns a floating variant. The builder is given the full array type, so an empty icon list
// still yields a valid empty array.
GVariant* pixmaps(const std::vector<IconPixmap>& icon) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& p : icon) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, p.argb.data(), p.argb.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", p.width, p.height, bytes);
  }
  return g_variant_builder_end(&b);
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(ItemLook look, OnEvent on_event)
    : look_(std::move(look)), on_event_(std::move(on_event)), cancel_(g_cancellable_new()) {}

StatusNotifierItem::~StatusNotifierItem() {
  // The pending call's callback still comes later from the main loop, with a cancelled error. It
  // touches just its own heap-held function, not this object.
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
}

bool StatusNotifierItem::export_on(GDBusConnection* connection, GError** error) {
  // The null entry is the property setter: the properties are declared read-only. `this` goes in
  // as the callbacks' user data, so the item has to stay at one address while served.
  static const GDBusInterfaceVTable vtable{on_call, on_get_property, nullptr, {}};
  return object_.serve(connection, kItemPath, kIntrospection, kInterface, vtable, this, error);
}

void StatusNotifierItem::register_with_watcher(std::function<void(std::string error)> done) {
  using Done = std::function<void(std::string)>;
  // The unique name: the watcher finds the item at kItemPath under it.
  GDBusConnection* connection = object_.connection();
  // Here `done` runs before this method returns; otherwise it runs later from the main loop.
  if (!connection) return done("the item is not served");
  g_dbus_connection_call(
      connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", g_dbus_connection_get_unique_name(connection)), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
      cancel_,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes ownership of the function, so it is freed on the cancelled path too.
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &err);
        if (reply) g_variant_unref(reply);
        const bool cancelled = err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        // Copied out before the error that owns the text is freed. Success gives an empty string,
        // which `done` reads as accepted.
        std::string message = err ? err->message : "";
        if (err) g_error_free(err);
        // A cancelled call stays silent because what `done` captured, such as the Tray, may
        // already be destroyed.
        if (!cancelled) (*done)(std::move(message));
      },
      new Done(std::move(done)));
}

void StatusNotifierItem::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                 GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string_view m(method);
  std::optional<TrayIconEvent> event;
  if (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu") {
    gint32 x = 0, y = 0;
    g_variant_get(params, "(ii)", &x, &y);
    // Activate at (10, 20) becomes a left Press with x 10, y 20 and time 0. These events don't
    // pass through TrayPressPairing, so the zero time plays no part in double clicks.
    event = TrayIconEvent{m == "ContextMenu" ? TrayEventKind::Release : TrayEventKind::Press,
                          m == "Activate"      ? TrayButton::Left
                          : m == "ContextMenu" ? TrayButton::Right
                                               : TrayButton::Middle,
                          0, static_cast<double>(x), static_cast<double>(y)};
  }
  // Answered first: a handler may end the process. Scroll does nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (event && self->on_event_) self->on_event_(*event);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                              const gchar* property, GError** error, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string_view p(property);
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(self->look_.id.c_str());
  if (p == "Title") return g_variant_new_string(self->look_.title.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "ToolTip") {
    // In order: icon name, icon pixmaps, title, text. The empty pixmap array needs its element
    // type spelled out, as there is no child to infer it from.
    GVariant* parts[] = {g_variant_new_string(""), g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         g_variant_new_string(self->look_.title.c_str()), g_variant_new_string("")};
    return g_variant_new_tuple(parts, 4);
  }
  if (p == "IconPixmap") return pixmaps(self->look_.icon);
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace hv::shell
