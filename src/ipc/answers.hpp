#pragma once
// Turning an operation's result into the command's answer: the value as JSON (null for none),
// or the failure's text.
#include <string>

#include "core/error.hpp"
#include "core/json/record.hpp"
#include "ipc/dispatcher.hpp"

namespace hv::ipc {

template <class T, class E>
Answer answer_of(const Result<T, E>& r) {
  if (!r.ok()) {
    if constexpr (std::is_same_v<E, LauncherError>)
      return Answer::failure(r.error().display());
    else
      return Answer::failure(r.error());
  }
  if constexpr (std::is_void_v<T>)
    return Answer::success(nullptr);
  else
    return Answer::success(json::to_json(r.value()));
}

}  // namespace hv::ipc
