#pragma once
// invoke_handler: one command call from the page (a name and a JSON object of arguments) in,
// exactly one answer out, through `reply`. Drivable without any window.
#include <functional>
#include <memory>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/json/strict_parse.hpp"
#include "core/runtime.hpp"

namespace hv {

class ServersCache;

// A command's answer: the success value, or the failure as a JSON string.
struct Answer {
  bool ok = true;
  json::Json value;  // the result, or the failure message string
  static Answer success(json::Json v) { return {true, std::move(v)}; }
  static Answer failure(std::string message) { return {false, json::Json(std::move(message))}; }
};

using Reply = std::function<void(Answer)>;

struct CommandContext {
  Runtime& runtime;
  AppHandle& app;
  std::shared_ptr<ServersCache> cache;
};

// Inline commands reply before returning; task and blocking commands reply later, from the
// runtime's threads (the shell moves the answer to the main thread).
void invoke_handler(const CommandContext& ctx, std::string_view command, const json::Json& args, Reply reply);

}  // namespace hv
