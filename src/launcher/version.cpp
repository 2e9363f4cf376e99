/*
 * Reads dotted version numbers out of file names and ranks them. version_after_prefix cuts out the
 * run of digits and dots behind the prefix and hands it to parse_version_numbers; newest_index
 * walks a list of such results, asking replaces_best at each step, which in turn relies on
 * compare_versions.
 */
#include "launcher/version.hpp"

#include <charconv>

namespace hv::launcher {
namespace {

bool is_version_char(char c) { return c == '.' || (c >= '0' && c <= '9'); }

std::string_view leading_run(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && is_version_char(text[n])) ++n;
  return text.substr(0, n);
}

}  // namespace

std::optional<Version> parse_version_numbers(std::string_view text) {
  Version out;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The whole piece must be a number that fits 32 bits; the numbers before it are kept. For
    // "gson-2.10.1.jar" the run is "2.10.1.", whose empty last piece ends the loop with 2, 10, 1.
    if (piece.empty() || ec != std::errc() || ptr != piece.data() + piece.size()) break;
    out.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<Version> version_after_prefix(std::string_view name, std::string_view prefix) {
  size_t at = name.find(prefix);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view run = leading_run(name.substr(at + prefix.size()));
  if (run.empty()) return std::nullopt;
  return parse_version_numbers(run);
}

std::string leading_version_text(std::string_view text) { return std::string(leading_run(text)); }

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    uint32_t x = i < a.size() ? a[i] : 0;
    uint32_t y = i < b.size() ? b[i] : 0;
    // The first difference decides, compared as numbers and not as text: 2.10 beats 2.9 because 10
    // > 9.
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

bool replaces_best(const std::optional<Version>& candidate, const std::optional<Version>& best) {
  if (!candidate) return false;
  if (!best) return true;
  return compare_versions(*candidate, *best) == std::strong_ordering::greater;
}

std::optional<size_t> newest_index(const std::vector<std::optional<Version>>& versions) {
  if (versions.empty()) return std::nullopt;
  // Starting at index 0 means a list without any versions still yields its first entry. With none,
  // 1.2, 1.10 the best index moves from 0 to 1 to 2.
  size_t best = 0;
  for (size_t i = 1; i < versions.size(); ++i)
    if (replaces_best(versions[i], versions[best])) best = i;
  return best;
}

}  // namespace hv::launcher
