/*
 * Answers a panel's D-Bus calls about a fixed, one-level menu and turns clicks into calls of the
 * click handler. export_on registers static callbacks that get `this` as their user data, so the
 * menu must stay at its address while it is served. on_call forwards to call, which checks the ids
 * a caller sends with known before properties or layout index items_. The items do not change
 * after construction, so the revision is constant and no update signal is sent. Each path through
 * call answers its invocation exactly once.
 */
#include "shell/dbus_menu.hpp"

#include <algorithm>

namespace hv::shell {
namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";
constexpr guint32 kRevision = 1;  // the layout never changes

// GDBus checks a call's arguments against these signatures before on_call runs, so the format
// strings in call rely on them: a changed argument type here needs the matching g_variant_get and
// reply changed too.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// "&s" lends a pointer into the variant; emplace_back copies the text, so the result stays valid
// after the caller drops `as`.
std::vector<std::string> strings_of(GVariant* as) {
  std::vector<std::string> out;
  GVariantIter it;
  const gchar* s = nullptr;
  g_variant_iter_init(&it, as);
  while (g_variant_iter_next(&it, "&s", &s)) out.emplace_back(s);
  return out;
}

// An empty list of names asks for all properties, as the menu protocol has it.
bool wanted(const std::vector<std::string>& names, std::string_view name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// The caller owns the error; g_dbus_method_invocation_take_error takes it over.
GError* unknown_id(int id) {
  return g_error_new(G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item with id %d", id);
}

}  // namespace

DbusMenu::DbusMenu(std::span<const MenuItemDefinition> items, OnClick on_click)
    : items_(items.begin(), items.end()), on_click_(std::move(on_click)) {}

DbusMenu::~DbusMenu() = default;

bool DbusMenu::export_on(GDBusConnection* connection, const char* path, GError** error) {
  // The null entry is the setter: the introspection declares its properties read-only.
  static const GDBusInterfaceVTable vtable{on_call, on_get_property, nullptr, {}};
  return object_.serve(connection, path, kIntrospection, kInterface, vtable, this, error);
}

// The root only says that it holds a submenu; every item is a plain, enabled, visible entry.
GVariant* DbusMenu::properties(int id, const std::vector<std::string>& names) const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    if (wanted(names, "children-display")) g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    // Id 0 is the root, so id 1 is items_[0]. The id must have passed known, as nothing here
    // checks the range.
    const auto& item = items_[static_cast<size_t>(id - 1)];
    if (wanted(names, "type")) g_variant_builder_add(&b, "{sv}", "type", g_variant_new_string("standard"));
    if (wanted(names, "label"))
      g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(std::string(item.label).c_str()));
    if (wanted(names, "enabled")) g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    if (wanted(names, "visible")) g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  // The result is a floating reference. layout and the group reply put it into a container, which
  // takes it over; GetProperty has to sink and release it itself.
  return g_variant_builder_end(&b);
}

// `depth` -1 is the whole tree, 0 the node alone.
GVariant* DbusMenu::layout(int id, int depth, const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children, so the recursion ends after one level whatever the depth. Depth 1
  // gives the items with depth 0; depth -1 passes -2 down, which does no harm because an item's id
  // is not 0.
  if (id == 0 && depth != 0) {
    for (size_t i = 1; i <= items_.size(); ++i)
      g_variant_builder_add(&children, "v", layout(static_cast<int>(i), depth - 1, names));
  }
  // The builder was opened with the type "av", so a node without children still ends as a valid
  // empty array. The tuple takes over the three floating values.
  GVariant* node[] = {g_variant_new_int32(id), properties(id, names), g_variant_builder_end(&children)};
  return g_variant_new_tuple(node, 3);
}

void DbusMenu::call(const gchar* method, GVariant* params, GDBusMethodInvocation* invocation) {
  const std::string_view m(method);
  if (m == "GetLayout") {
    gint32 parent = 0, depth = 0;
    GVariant* names = nullptr;
    // "@as" hands out a reference of its own, released as soon as the names are copied, before the
    // early return for an unknown parent.
    g_variant_get(params, "(ii@as)", &parent, &depth, &names);
    auto wanted_names = strings_of(names);
    g_variant_unref(names);
    if (!known(parent)) return g_dbus_method_invocation_take_error(invocation, unknown_id(parent));
    GVariant* out[] = {g_variant_new_uint32(kRevision), layout(parent, depth, wanted_names)};
    return g_dbus_method_invocation_return_value(invocation, g_variant_new_tuple(out, 2));
  }
  if (m == "GetGroupProperties") {
    GVariant *ids = nullptr, *names = nullptr;
    g_variant_get(params, "(@ai@as)", &ids, &names);
    auto wanted_names = strings_of(names);
    gsize n = 0;
    // The list points into `ids`, which is therefore released only after the loop that reads it.
    const gint32* id_list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &n, sizeof(gint32)));
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    auto add = [&](int id) { g_variant_builder_add(&b, "(i@a{sv})", id, properties(id, wanted_names)); };
    if (n == 0) {  // no ids: every item
      for (size_t i = 1; i <= items_.size(); ++i) add(static_cast<int>(i));
    }
    // Unknown ids are left out of the answer without an error, unlike in GetProperty, where the
    // one id asked for must exist. The root is given here when asked for by id 0, but is not part
    // of the "every item" answer above.
    for (gsize i = 0; i < n; ++i)
      if (known(id_list[i])) add(id_list[i]);
    g_variant_unref(ids);
    g_variant_unref(names);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &b));
  }
  if (m == "GetProperty") {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    if (!known(id)) return g_dbus_method_invocation_take_error(invocation, unknown_id(id));
    // The one-name list gives a dictionary with at most one entry. Even an empty name makes a list
    // of one, so it matches nothing instead of meaning "all".
    GVariant* props = properties(id, {name});
    // The lookup returns a reference of its own, so the dictionary can go before the value is
    // used; null means the item has no such property.
    GVariant* value = g_variant_lookup_value(props, name, nullptr);
    // The dictionary is still floating: sinking it makes the reference ours, and the unref then
    // frees it.
    g_variant_unref(g_variant_ref_sink(props));
    if (!value)
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "menu item %d has no property %s", id, name);
    GVariant* reply = g_variant_new("(v)", value);  // takes a reference of its own
    g_variant_unref(value);
    return g_dbus_method_invocation_return_value(invocation, reply);
  }
  if (m == "Event" || m == "EventGroup") {
    // Answered first: "quit" ends the process inside the handler.
    std::vector<std::pair<int, std::string>> events;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Queues a known id with a copy of the event's name, because the borrowed text may go with the
    // invocation once that is answered. Unknown ids go to the error list, so one bad id does not
    // stop the rest of a group.
    auto take = [&](gint32 id, const gchar* event) {
      if (known(id))
        events.emplace_back(id, event);
      else
        g_variant_builder_add(&errors, "i", id);
    };
    if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      // A single event reports a bad id as a D-Bus error and has no use for the list, but an
      // initialised builder must be ended or cleared or it leaks. take does not touch it again,
      // since the id is known by then.
      g_variant_builder_clear(&errors);
      if (!known(id)) return g_dbus_method_invocation_take_error(invocation, unknown_id(id));
      take(id, event);
      // Null stands for an empty reply, as Event declares no output.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      GVariantIter* it = nullptr;
      g_variant_get(params, "(a(isvu))", &it);
      gint32 id = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_loop(it, "(i&svu)", &id, &event, nullptr, nullptr)) take(id, event);
      // "a(isvu)" allocated the iterator on the heap. The strings are borrowed and the skipped
      // fields are null, so the iterator is all there is to free.
      g_variant_iter_free(it);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    }
    // Other event names are accepted and ignored. The id check keeps the root, which has no
    // definition, from indexing items_ at -1. For example, "clicked" on id 2 reports the id of
    // items_[1].
    for (const auto& [id, event] : events)
      if (event == "clicked" && id > 0) on_click_(items_[static_cast<size_t>(id - 1)].id);
    return;
  }
  if (m == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(params, "(i)", &id);
    if (!known(id)) return g_dbus_method_invocation_take_error(invocation, unknown_id(id));
    // FALSE says that the panel's copy of the layout is still good, which holds because the items
    // are fixed.
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  }
  if (m == "AboutToShowGroup") {
    GVariantIter* it = nullptr;
    g_variant_get(params, "(ai)", &it);
    // `updates` stays empty for the same reason as in AboutToShow; only the ids that name no item
    // are reported back.
    GVariantBuilder updates, errors;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    while (g_variant_iter_next(it, "i", &id))
      if (!known(id)) g_variant_builder_add(&errors, "i", id);
    g_variant_iter_free(it);
    return g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
  }
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
}

void DbusMenu::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                       GDBusMethodInvocation* invocation, gpointer self) {
  // `self` is the pointer that export_on gave to serve.
  static_cast<DbusMenu*>(self)->call(method, params, invocation);
}

GVariant* DbusMenu::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer) {
  // The answers are the same for any menu, so the user data is not used. A null return must come
  // with the error set, which GDBus sends to the caller.
  const std::string_view p(property);
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string("ltr");
  if (p == "Status") return g_variant_new_string("normal");
  // A null array with length 0 gives an empty "as" value.
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace hv::shell
