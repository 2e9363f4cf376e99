#pragma once
// Starting a thread that carries a name (shown by ps, top and debuggers).
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/result.hpp"

namespace hv::platform {

// Names a thread (at most 15 characters are kept).
void set_thread_name(std::thread& thread, const std::string& name);

// Starts `body` (it may own move-only data) on a new thread named `name`. When the thread cannot
// be created the body is destroyed, with what it owns, and the system's text is returned.
template <class F>
Result<std::thread, std::string> start_named_thread(std::string name, F&& body) {
  try {
    std::thread t([body = std::forward<F>(body)]() mutable { body(); });
    set_thread_name(t, name);  // named before anyone can look at it
    return t;
  } catch (const std::system_error& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace hv::platform
