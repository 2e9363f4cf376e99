/*
 * Registers itself with the process-wide registry for its whole lifetime and keeps a copy of each
 * event dispatched there. One mutex guards the list, so other threads may log while a test reads
 * or clears it.
 */
#include "core/logging/capture.hpp"

#include "core/logging/registry.hpp"

namespace hv::log {

Capture::Capture() { Registry::get().add_capture(this); }
Capture::~Capture() { Registry::get().remove_capture(this); }

void Capture::write(const Event& e) {
  std::lock_guard lk(mu_);
  events_.push_back(e);
}

// Returned by value, so the caller's list stays unchanged while later events arrive.
std::vector<Event> Capture::events() const {
  std::lock_guard lk(mu_);
  return events_;
}

std::optional<Event> Capture::find(std::string_view message) const {
  std::lock_guard lk(mu_);
  for (const auto& e : events_)
    if (e.message == message) return e;
  return std::nullopt;
}

size_t Capture::count(std::string_view message) const {
  std::lock_guard lk(mu_);
  size_t n = 0;
  for (const auto& e : events_) n += e.message == message;
  return n;
}

void Capture::clear() {
  std::lock_guard lk(mu_);
  events_.clear();
}

std::optional<std::string> field(const Event& e, std::string_view name) {
  for (const auto& f : e.fields)
    if (f.name == name) return f.value;
  return std::nullopt;
}

}  // namespace hv::log
