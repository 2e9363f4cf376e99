#pragma once
// Reading a command's arguments from its JSON object: by camelCase key, through the record
// reader's codecs; a missing or unreadable value fails the call with a message naming the
// command, the key and the reader's reason.
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/result.hpp"

namespace hv::ipc {

std::string argument_message(std::string_view command, std::string_view key, std::string_view reason);

template <class T>
Result<T, std::string> read_arg(std::string_view command, const json::Json& args, std::string_view key) {
  const json::Json* v = nullptr;
  if (args.is_object()) {
    auto it = args.find(std::string(key));
    if (it != args.end()) v = &*it;
  }
  if (v == nullptr) {
    if constexpr (json::is_optional<T>::value) return T{};
    return fail(argument_message(command, key, "missing required key " + std::string(key)));
  }
  json::Reader r;
  T out{};
  if (!json::Codec<T>::read(*v, out, r)) return fail(argument_message(command, key, r.error));
  return out;
}

}  // namespace hv::ipc
