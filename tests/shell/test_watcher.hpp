#pragma once
// A StatusNotifierWatcher of the test's own on a session bus: it owns the watcher's name on
// demand and records each item that registers. It answers from a thread of its own, so the test
// may block on the launcher's output meanwhile.
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hv::test {

// A connection of its own to the bus at `address`; nothing when it cannot connect.
inline GDBusConnection* connect_to(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

struct Registration {
  std::string sender;   // the unique name the call came from
  std::string service;  // what the item passed
};

class TestWatcher {
 public:
  explicit TestWatcher(const std::string& address) {
    std::promise<void> ready;
    thread_ = std::thread([this, address, &ready] {
      g_main_context_push_thread_default(context_);
      connection_ = connect_to(address);
      if (connection_) {
        static const GDBusInterfaceVTable vtable{on_call, on_get_property, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", interface_info(), &vtable, this,
                                          nullptr, nullptr);
      }
      ready.set_value();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    ready.get_future().wait();
  }
  ~TestWatcher() {
    run([this] { g_main_loop_quit(loop_); });
    thread_.join();
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  TestWatcher(const TestWatcher&) = delete;
  TestWatcher& operator=(const TestWatcher&) = delete;

  // Set: every registration is answered with an error, as a panel that will not show the item.
  std::atomic<bool> refuse_registrations{false};

  // The test's own connection, for calls on the item (blocking calls are fine from the test).
  GDBusConnection* connection() const { return connection_; }

  // Takes the watcher's name and waits until the bus has given it (false: refused); drops it again.
  bool own() {
    {
      std::lock_guard lk(mu_);
      owned_.reset();
    }
    run([this] {
      own_id_ = g_bus_own_name_on_connection(connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                             on_owned<true>, on_owned<false>, this, nullptr);
    });
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return owned_.has_value(); });
    return owned_.value_or(false);
  }
  void disown() {
    std::promise<void> done;
    run([this, &done] {
      g_bus_unown_name(own_id_);
      own_id_ = 0;
      done.set_value();
    });
    done.get_future().wait();
  }

  // Waits until at least `n` items have registered; the registrations so far.
  std::vector<Registration> wait_registrations(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, timeout, [&] { return registrations_.size() >= n; });
    return registrations_;
  }

 private:
  // Runs `fn` on the watcher's thread.
  void run(std::function<void()> fn) {
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  template <bool Owned>
  static void on_owned(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<TestWatcher*>(data);
    std::lock_guard lk(self->mu_);
    if (!self->owned_) self->owned_ = Owned;
    self->cv_.notify_all();
  }

  static GDBusInterfaceInfo* interface_info() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml",
                                                              nullptr);
    return node->interfaces[0];
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TestWatcher*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      std::lock_guard lk(self->mu_);
      self->registrations_.push_back({sender, service});
      self->cv_.notify_all();
      if (self->refuse_registrations)
        return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "refused by the test");
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError**, gpointer data) {
    auto* self = static_cast<TestWatcher*>(data);
    const std::string_view p(property);
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    std::lock_guard lk(self->mu_);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    for (const auto& r : self->registrations_) g_variant_builder_add(&b, "s", r.service.c_str());
    return g_variant_builder_end(&b);
  }

  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GDBusConnection* connection_ = nullptr;
  guint own_id_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Registration> registrations_;
  std::optional<bool> owned_;
};

}  // namespace hv::test
