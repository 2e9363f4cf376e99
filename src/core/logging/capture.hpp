#pragma once
// Records every event while alive, for tests that assert exact log lines.
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/logging/log.hpp"

namespace hv::log {

class Capture : public Output {
 public:
  Capture();
  ~Capture() override;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  void write(const Event& e) override;
  std::vector<Event> events() const;
  // The first event with this message, if any.
  std::optional<Event> find(std::string_view message) const;
  size_t count(std::string_view message) const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

// The value of field `name` in `e`, if present.
std::optional<std::string> field(const Event& e, std::string_view name);

}  // namespace hv::log
