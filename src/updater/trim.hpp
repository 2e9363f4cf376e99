#pragma once
#include <string_view>

namespace hv::updater {

// `text` without white space (the Unicode White_Space set) at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace hv::updater
