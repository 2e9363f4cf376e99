#pragma once
// The process-wide log destination: one filter, the installed outputs and any test captures.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "core/logging/filter.hpp"
#include "core/logging/log.hpp"

namespace hv::log {

class Registry {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static Registry& get();

  // Installs the filter and outputs; false when a destination is already installed.
  bool install(Filter filter, std::vector<std::shared_ptr<Output>> outputs);
  // Removes the installed destination (tests, and the end of the process).
  void uninstall();

  void add_capture(Output* capture);
  void remove_capture(Output* capture);
  void set_clock(Clock clock);

  bool enabled(Level level, std::string_view target) const;
  void dispatch(Level level, std::string_view target, std::string_view message, std::vector<Field> fields);

 private:
  mutable std::shared_mutex mu_;
  bool installed_ = false;
  Filter filter_ = Filter::info();
  std::vector<std::shared_ptr<Output>> outputs_;
  std::vector<Output*> captures_;
  Clock clock_;
};

}  // namespace hv::log
