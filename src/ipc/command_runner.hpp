#pragma once
// Where a command's operation runs: inline on the caller's thread, as a task on the worker pool,
// or on the blocking pool. Each path answers exactly once, also when the operation throws.
#include <functional>
#include <string>

#include "ipc/dispatcher.hpp"

namespace hv::ipc {

// Runs `op` now and answers before returning.
void run_inline(const Reply& reply, const std::function<Answer()>& op);
// Runs `op` on a worker thread.
void run_task(const CommandContext& ctx, std::string command, Reply reply, std::function<Answer()> op);
// Runs `op` on the blocking pool; an operation that cannot deliver a result answers `lost_text`.
void run_blocking(const CommandContext& ctx, std::string lost_text, Reply reply, std::function<Answer()> op);

}  // namespace hv::ipc
