#pragma once
// An event receiver for the bench drivers: counts the events, keeps nothing.
#include <atomic>

#include "core/event_sink.hpp"

namespace hv::bench {

class CountingSink : public EventSink {
 public:
  void emit(std::string_view, const json::Json&) override { ++events; }
  std::atomic<int> events{0};
};

}  // namespace hv::bench
