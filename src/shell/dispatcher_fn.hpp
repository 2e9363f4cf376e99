#pragma once
#include <functional>
#include <string_view>

#include "ipc/dispatcher.hpp"

namespace hv::shell {

// The command dispatcher the shell hands every page command to (hv::invoke_handler).
using Dispatcher = std::function<void(const CommandContext&, std::string_view, const json::Json&, Reply)>;

}  // namespace hv::shell
