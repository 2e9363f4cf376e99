#pragma once
// Parses JSON text strictly: nothing but whitespace may follow the value, nesting deeper than
// kMaxDepth is refused, and keys that an object repeats are remembered (a parsed object keeps
// only the first), so that a record reader can refuse a field given twice. The work is linear in
// the size of the text.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace hv::json {

using Json = nlohmann::ordered_json;

// Containers nested deeper than this (the outermost one is level 1) make the text unreadable;
// no record of ours nests more than a handful of levels.
inline constexpr size_t kMaxDepth = 128;

// (object, key) for every key that an object holds more than once. An object is named by its
// key storage, which stays where it is when the value holding it is moved.
using DuplicateKeys = std::set<std::pair<const Json::object_t*, std::string>>;

struct ParsedJson {
  Json value;
  DuplicateKeys duplicates;
};

Result<ParsedJson, std::string> parse_strict(std::string_view text);

}  // namespace hv::json
