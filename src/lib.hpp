#pragma once
#include <functional>

namespace hv {

namespace shell {
struct ShellConfig;
}

// The program's start-up and whole life; returns the process exit code. `adjust`, when given,
// sees the shell's configuration last, before the shell starts (the idle benchmark adds its
// control channel there).
int run(const std::function<void(shell::ShellConfig&)>& adjust = {});

}  // namespace hv
