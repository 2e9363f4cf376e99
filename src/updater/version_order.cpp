/*
 * Decides whether one version text ranks above another. Each text is parsed into three numbers and
 * a list of pre-release identifiers, and the two results are compared field by field, the first
 * difference deciding. Parsing is strict, and a text that fails it never counts as newer or as
 * older. The parsed identifiers are views into the caller's texts, so they are used only within
 * the call.
 */
#include "updater/version_order.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/text.hpp"

namespace hv {
namespace {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;  // empty: a release
};

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A numeric part: digits, no leading zero unless it is "0", fitting 64 bits.
std::optional<uint64_t> parse_number(std::string_view s) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Dot-separated non-empty identifiers of [0-9A-Za-z-].
bool split_identifiers(std::string_view s, std::vector<std::string_view>& out) {
  while (true) {
    size_t dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return false;
    for (char c : id)
      if (!is_identifier_char(c)) return false;
    out.push_back(id);
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

std::optional<SemVer> parse(std::string_view text) {
  text = api::trim_unicode(text);
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);

  // Build metadata: validated, then ignored for precedence.
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::vector<std::string_view> build;
    if (!split_identifiers(text.substr(plus + 1), build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer v;
  // Done after the build metadata is cut, because that may contain hyphens too: "1.0.0+a-b" is a
  // release. Only the first hyphen separates, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (size_t dash = text.find('-'); dash != std::string_view::npos) {
    if (!split_identifiers(text.substr(dash + 1), v.pre)) return std::nullopt;
    for (auto id : v.pre)
      if (is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;  // numeric, no leading zero
    text = text.substr(0, dash);
  }
  uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = parse_number(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

int compare_identifier(std::string_view a, std::string_view b) {
  bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    // No leading zeros, so the longer number is the larger one (and no overflow to worry about).
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
  // Byte order, so upper case ranks below lower case: "RC" comes before "beta".
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int compare(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A release outranks its own pre-releases: 1.0.0 is above 1.0.0-rc.1.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i)
    if (int c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  // Reached when the shared identifiers are equal; the longer list wins, so "alpha.1" is above
  // "alpha".
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  return 0;
}

}  // namespace

bool is_newer_version(std::string_view offered, std::string_view current) {
  auto a = parse(offered);
  auto b = parse(current);
  // Equal precedence is not newer: 1.0.0+7 does not replace 1.0.0+5.
  return a && b && compare(*a, *b) > 0;
}

}  // namespace hv
