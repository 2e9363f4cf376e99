#pragma once
// Where subsystems send the page's events: the shell delivers them to every listener of the
// window; tests record them.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict_parse.hpp"

namespace hv {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const json::Json& payload) = 0;
};

// Keeps every event, for tests and tools.
class RecordingSink : public EventSink {
 public:
  struct Recorded {
    std::string event;
    json::Json payload;
  };
  void emit(std::string_view event, const json::Json& payload) override {
    std::lock_guard lk(mu_);
    events_.push_back({std::string(event), payload});
  }
  std::vector<Recorded> events() const {
    std::lock_guard lk(mu_);
    return events_;
  }
  std::vector<Recorded> named(std::string_view event) const {
    std::lock_guard lk(mu_);
    std::vector<Recorded> out;
    for (const auto& e : events_)
      if (e.event == event) out.push_back(e);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Recorded> events_;
};

}  // namespace hv
