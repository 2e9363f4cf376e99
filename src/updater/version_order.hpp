#pragma once
#include <string_view>

namespace hv {

// True only when `offered` has higher Semantic Versioning 2.0.0 precedence than `current`.
// Both are trimmed and lose one leading lowercase "v"; a text that does not parse gives false.
bool is_newer_version(std::string_view offered, std::string_view current);

}  // namespace hv
