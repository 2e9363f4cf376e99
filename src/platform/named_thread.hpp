#pragma once
// Starting a thread that carries a name (shown by ps, top and debuggers).
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/result.hpp"

namespace hv::platform {

// Names the calling thread (at most 15 characters are kept).
void set_current_thread_name(const std::string& name);

// Starts `body` (it may own move-only data) on a new thread named `name`. When the thread cannot
// be created the body is destroyed, with what it owns, and the system's text is returned.
template <class F>
Result<std::thread, std::string> start_named_thread(std::string name, F&& body) {
  try {
    return std::thread([name = std::move(name), body = std::forward<F>(body)]() mutable {
      set_current_thread_name(name);
      body();
    });
  } catch (const std::system_error& e) {
    return fail(std::string(e.what()));
  }
}

}  // namespace hv::platform
