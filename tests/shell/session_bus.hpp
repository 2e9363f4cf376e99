#pragma once
// A private D-Bus session for one test (its own dbus-daemon), with the test's own watcher.
#include <chrono>
#include <string>

#include "child_process.hpp"
#include "test_watcher.hpp"

namespace hv::test {

class PrivateBus {
 public:
  PrivateBus() : daemon_({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, "/dev/null") {
    if (auto line = daemon_.wait_line("unix:", std::chrono::seconds(10))) address_ = *line;
  }
  const std::string& address() const { return address_; }

 private:
  Child daemon_;
  std::string address_;
};

}  // namespace hv::test
