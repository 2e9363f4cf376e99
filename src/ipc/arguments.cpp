/*
 * Words a rejected argument in Russian, naming the key first, then the command.
 */
#include "ipc/arguments.hpp"

#include <fmt/format.h>

namespace hv::ipc {

std::string argument_message(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("Неверный аргумент {} команды {}: {}", key, command, reason);
}

}  // namespace hv::ipc
