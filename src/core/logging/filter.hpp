#pragma once
// The level filter: a default level, optionally followed by target=level pairs
// ("warn,halvane_lib::pipeline=debug"). The most specific matching target wins.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/log.hpp"

namespace hv::log {

class Filter {
 public:
  // nullopt when the text cannot be parsed.
  static std::optional<Filter> parse(std::string_view text);
  // The filter of the environment variable HALVANE_LOG, "info" when unset or unparsable.
  static Filter from_env();
  static Filter info() { return Filter{}; }

  bool allows(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;
    int max_level;  // 0 = off
  };
  int default_level_ = static_cast<int>(Level::Info);
  std::vector<Directive> directives_;
};

}  // namespace hv::log
