// A StatusNotifierWatcher for the idle benchmark, as a desktop panel runs one (the shell tests'
// watcher): owns the watcher's name on the session bus, prints "ready" once it has it and
// "registered NAME" for each item that registers, and otherwise sleeps (run by
// bench/run-idle.sh; not a test).
#include <gio/gio.h>

#include <chrono>
#include <cstdio>

#include "shell/test_watcher.hpp"

int main() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) {
    std::fprintf(stderr, "watcher: no session bus\n");
    return 1;
  }
  hv::test::TestWatcher watcher(address);
  g_free(address);
  if (!watcher.connection() || !watcher.own()) {
    std::fprintf(stderr, "watcher: cannot take the watcher's name\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (size_t seen = 0;;) {
    auto regs = watcher.wait_registrations(seen + 1, std::chrono::hours(24));
    for (; seen < regs.size(); ++seen) std::printf("registered %s\n", regs[seen].service.c_str());
    std::fflush(stdout);
  }
}
