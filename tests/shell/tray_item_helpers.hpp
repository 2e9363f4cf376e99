#pragma once
// The launcher's tray item as a panel sees it: the probe started on a private session bus with a
// watcher of the test's own, and blocking D-Bus calls on the item and its menu.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "child_process.hpp"
#include "session_bus.hpp"
#include "support/env.hpp"

namespace hv::test {

struct TrayProbeEnv {
  TempDir appdata, instance;
  std::map<std::string, std::string> env(const std::string& bus, std::map<std::string, std::string> extra = {}) const {
    extra.emplace("APPDATA", appdata.path().string());
    extra.emplace("HALVANE_PROBE_DIR", instance.path().string());
    extra.emplace("DBUS_SESSION_BUS_ADDRESS", bus);
    extra.emplace("HALVANE_LOG", "debug");
    extra.emplace("NO_COLOR", "1");
    return extra;
  }
  std::filesystem::path err() const { return appdata.path() / "stderr.txt"; }
};

// One blocking call; the reply, or nothing with the error in `error`.
inline GVariant* bus_call(GDBusConnection* c, const std::string& dest, const char* path, const char* interface,
                          const char* method, GVariant* params, std::string* error = nullptr) {
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(c, dest.c_str(), path, interface, method, params, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
  if (err) {
    if (error) *error = err->message;
    g_error_free(err);
  }
  return reply;
}

// The reply, owned: unreferenced when it goes.
using Reply = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;
inline Reply owned(GVariant* v) { return Reply(v, g_variant_unref); }

// A call to an object this thread serves: made from another thread while this one turns its
// main loop (where the object's handlers run) until the answer is in; the handler that runs
// right after its answer has run too.
inline Reply call_served_here(GDBusConnection* c, const std::string& dest, const char* path, const char* interface,
                              const char* method, GVariant* params, std::string* error = nullptr) {
  g_variant_ref_sink(params);
  std::promise<GVariant*> answered;
  auto answer = answered.get_future();
  std::thread caller([&] {
    answered.set_value(bus_call(c, dest, path, interface, method, params, error));  // not floating: kept
    g_main_context_wakeup(nullptr);  // after the answer is set, or the loop could miss it
  });
  while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) g_main_context_iteration(nullptr, TRUE);
  caller.join();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g_variant_unref(params);
  return owned(answer.get());
}

inline void activate(GDBusConnection* c, const std::string& item) {
  std::string error;
  auto r = owned(bus_call(c, item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                          g_variant_new("(ii)", 10, 10), &error));
  EXPECT_TRUE(r) << error;
}

}  // namespace hv::test
