#pragma once
#include <chrono>
#include <string>

#include "core/logging/log.hpp"

namespace hv::log {

// "2026-03-01T12:00:00.123456Z"
std::string rfc3339_micros(std::chrono::system_clock::time_point t);
// "2026-03-01", the UTC day of `t`.
std::string utc_date(std::chrono::system_clock::time_point t);

// Text written quoted: quotes, backslashes and control characters escaped.
std::string quote_text(std::string_view text);

// One log line without the line break. The file has the target and no colour; standard output
// leaves the target out and may be coloured.
std::string format_line(const Event& e, bool with_target, bool colour);

}  // namespace hv::log
