#pragma once
// Version numbers read from jar file names ("gson-2.10.1.jar" -> 2.10.1) and the rule that
// picks the newest of several candidates. Decided from names alone; nothing here fails.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::launcher {

using Version = std::vector<uint32_t>;

// The numbers after the first occurrence of `prefix` in `name`, or none.
std::optional<Version> version_after_prefix(std::string_view name, std::string_view prefix);
// Splits at "." and parses 32-bit numbers until the first piece that does not parse.
std::optional<Version> parse_version_numbers(std::string_view text);
// The longest leading run of "." and ASCII digits (possibly empty).
std::string leading_version_text(std::string_view text);

// Number by number over the longer length, a missing number counting as 0 (1.0 == 1.0.0).
std::strong_ordering compare_versions(const Version& a, const Version& b);

// Whether `candidate` replaces `best` when walking candidates in order: a versioned candidate
// beats an unversioned best, a strictly newer version beats an older one; nothing else does.
bool replaces_best(const std::optional<Version>& candidate, const std::optional<Version>& best);

// Index of the newest candidate by the rule above (the first wins ties), or none for an empty list.
std::optional<size_t> newest_index(const std::vector<std::optional<Version>>& versions);

}  // namespace hv::launcher
