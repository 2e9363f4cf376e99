/*
 * Parses a comma-separated filter text into a default level and a list of target directives, then
 * decides for each event whether its level is within the limit. Parsing is all or nothing: one bad
 * part rejects the whole text, and from_env then falls back to the default filter. Levels are
 * compared as numbers from 0 (off) to 5 (trace), the same values as in Level.
 */
#include "core/logging/filter.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace hv::log {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<int> parse_level(std::string_view s) {
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "off") return 0;
  if (lower == "error") return 1;
  if (lower == "warn") return 2;
  if (lower == "info") return 3;
  if (lower == "debug") return 4;
  if (lower == "trace") return 5;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == ':' || c == '-'; });
}

// A directive's target covers the target itself and every module below it.
bool covers(std::string_view directive, std::string_view target) {
  if (target.substr(0, directive.size()) != directive) return false;
  // The "::" check keeps "a::b" from covering "a::bc", while "a::b::c" is covered.
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  bool any = false;
  while (true) {
    auto comma = text.find(',');
    auto part = trim(text.substr(0, comma));
    // Empty parts are skipped, so "warn,," reads like "warn"; a text with nothing but empty parts
    // is rejected at the end.
    if (!part.empty()) {
      any = true;
      auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        if (auto lvl = parse_level(part)) {
          f.default_level_ = *lvl;
        } else if (valid_target(part)) {
          // A bare name that is not a level word lets that target log everything up to trace.
          f.directives_.push_back({std::string(part), 5});
        } else {
          return std::nullopt;
        }
      } else {
        auto target = trim(part.substr(0, eq));
        auto lvl = parse_level(trim(part.substr(eq + 1)));
        if (!lvl || !valid_target(target)) return std::nullopt;
        f.directives_.push_back({std::string(target), *lvl});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) return std::nullopt;
  return f;
}

Filter Filter::from_env() {
  const char* v = std::getenv("HALVANE_LOG");
  if (v == nullptr) return Filter{};
  return parse(v).value_or(Filter{});
}

bool Filter::allows(Level level, std::string_view target) const {
  int max = default_level_;
  size_t best = 0;
  bool matched = false;
  for (const auto& d : directives_) {
    // Matching targets are all prefixes of the same name, so the longest is the most specific. On
    // equal length the later one wins: "a=warn,a=debug" leaves "a" at 4.
    if (covers(d.target, target) && (!matched || d.target.size() >= best)) {
      max = d.max_level;
      best = d.target.size();
      matched = true;
    }
  }
  return static_cast<int>(level) <= max;
}

}  // namespace hv::log
