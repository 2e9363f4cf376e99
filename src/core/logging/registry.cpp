/*
 * Holds the filter, the installed outputs, the captures and the clock, and sends each event to
 * those that want it. Logging takes the lock shared, so several threads can dispatch at once;
 * changes take it exclusively and therefore wait for dispatches in progress.
 */
#include "core/logging/registry.hpp"

#include <algorithm>
#include <mutex>

namespace hv::log {

Registry& Registry::get() {
  // Never destroyed: threads may still log while the process exits.
  static Registry* r = new Registry;
  return *r;
}

bool Registry::install(Filter filter, std::vector<std::shared_ptr<Output>> outputs) {
  std::unique_lock lk(mu_);
  if (installed_) return false;
  installed_ = true;
  filter_ = std::move(filter);
  outputs_ = std::move(outputs);
  return true;
}

void Registry::uninstall() {
  // Declared outside the locked block, so outputs released here are destroyed after the lock is
  // given up.
  std::vector<std::shared_ptr<Output>> old;
  {
    std::unique_lock lk(mu_);
    installed_ = false;
    filter_ = Filter::info();
    old.swap(outputs_);
  }
}

void Registry::add_capture(Output* capture) {
  std::unique_lock lk(mu_);
  captures_.push_back(capture);
}

void Registry::remove_capture(Output* capture) {
  std::unique_lock lk(mu_);
  captures_.erase(std::remove(captures_.begin(), captures_.end(), capture), captures_.end());
}

void Registry::set_clock(Clock clock) {
  std::unique_lock lk(mu_);
  clock_ = std::move(clock);
}

bool Registry::enabled(Level level, std::string_view target) const {
  std::shared_lock lk(mu_);
  // Captures see every event, whatever the filter, so tests can assert debug lines.
  if (!captures_.empty()) return true;
  return installed_ && !outputs_.empty() && filter_.allows(level, target);
}

void Registry::dispatch(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
  // Held across the writes, so a capture cannot be removed while it is being written to. A write()
  // called from here must not log or change the registry, since that would lock mu_ again on the
  // same thread.
  std::shared_lock lk(mu_);
  Event e{clock_ ? clock_() : std::chrono::system_clock::now(), level, std::string(target),
          std::string(message), std::move(fields)};
  // Filtered again, because a capture makes enabled() true even for events the filter rejects.
  if (installed_ && filter_.allows(level, target))
    for (auto& o : outputs_) o->write(e);
  for (auto* c : captures_) c->write(e);
}

}  // namespace hv::log
