#pragma once
// Parses JSON text strictly: nothing but whitespace may follow the value, and keys that an
// object repeats are remembered (a parsed object keeps only the first), so that a record
// reader can refuse a field given twice.
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace hv::json {

using Json = nlohmann::ordered_json;

// (location of the object, key) for every key that an object holds more than once.
using DuplicateKeys = std::set<std::pair<std::string, std::string>>;

struct ParsedJson {
  Json value;
  DuplicateKeys duplicates;
};

Result<ParsedJson, std::string> parse_strict(std::string_view text);

// The location text of one path segment (an object key or an array index), appended to the
// location of the enclosing value.
std::string location_segment(std::string_view key);
std::string location_segment(size_t index);

}  // namespace hv::json
