/*
 * Turns an event into one line: UTC time, level, optional target, message, then the fields as
 * name=value. Only values marked quoted go through quote_text; the message, the target and the
 * other values are appended unchanged. The timestamp and the separate date text share one
 * conversion to UTC, so they agree on the day.
 */
#include "core/logging/line_format.hpp"

#include <ctime>

#include <fmt/format.h>

namespace hv::log {
namespace {

std::tm utc_tm(std::chrono::system_clock::time_point t) {
  // Floor rounds towards the past even before 1970, so the microseconds that rfc3339_micros counts
  // from the same floor stay within 0 to 999999.
  std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  // Fills a local tm; gmtime would hand out a static buffer shared by all threads.
  gmtime_r(&secs, &tm);
  return tm;
}

const char* level_colour(Level l) {
  switch (l) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
  }
  return "";
}

}  // namespace

std::string rfc3339_micros(std::chrono::system_clock::time_point t) {
  auto tm = utc_tm(t);
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t - secs).count();
  // tm counts years from 1900 and months from 0, so 126 and 2 print as 2026-03.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

std::string utc_date(std::chrono::system_clock::time_point t) {
  auto tm = utc_tm(t);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string quote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char ch : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not negative, which would put them below 0x20
    // and get them escaped.
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string format_line(const Event& e, bool with_target, bool colour) {
  std::string line;
  line.reserve(64 + e.message.size());
  auto time = rfc3339_micros(e.time);
  // Padded on the left to five characters, so that whatever follows the level starts in the same
  // column for WARN and ERROR.
  auto level = fmt::format("{:>5}", level_name(e.level));
  if (colour) {
    line += "\x1b[2m" + time + "\x1b[0m ";
    line += std::string(level_colour(e.level)) + level + "\x1b[0m ";
  } else {
    line += time + ' ' + level + ' ';
  }
  if (with_target) {
    line += e.target;
    line += ": ";
  }
  line += e.message;
  for (const auto& fld : e.fields) {
    line += ' ';
    if (colour) line += "\x1b[3m" + fld.name + "\x1b[0m"; else line += fld.name;
    line += '=';
    line += fld.quoted ? quote_text(fld.value) : fld.value;
  }
  return line;
}

}  // namespace hv::log
