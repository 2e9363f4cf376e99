/*
 * Calls an operation on the chosen thread and passes its answer to reply. The pool runners move
 * what they need into the posted closure, since they may return before it runs.
 */
#include "ipc/command_runner.hpp"

#include <fmt/format.h>

#include "core/logging/log.hpp"

namespace hv::ipc {
namespace {
constexpr std::string_view kTarget = "halvane_lib::ipc::commands";
}

void run_inline(const Reply& reply, const std::function<Answer()>& op) { reply(op()); }

void run_task(const CommandContext& ctx, std::string command, Reply reply, std::function<Answer()> op) {
  ctx.runtime.spawn([command = std::move(command), reply = std::move(reply), op = std::move(op)] {
    Answer a;
    try {
      a = op();
    } catch (const std::exception& e) {
      // The exception's text goes to the log; the answer says only which command failed.
      log::error(kTarget, "command: task failed", {log::f("command", command), log::display("error", e.what())});
      a = Answer::failure(fmt::format("Команда {} завершилась с ошибкой", command));
    }
    // Outside the try, so a throw from reply itself does not lead to a second answer.
    reply(std::move(a));
  });
}

void run_blocking(const CommandContext& ctx, std::string lost_text, Reply reply, std::function<Answer()> op) {
  ctx.runtime.spawn_blocking([lost_text = std::move(lost_text), reply = std::move(reply), op = std::move(op)] {
    Answer a;
    try {
      a = op();
    } catch (...) {
      // The same text whatever was thrown, and nothing is logged.
      a = Answer::failure(lost_text);
    }
    reply(std::move(a));
  });
}

}  // namespace hv::ipc
