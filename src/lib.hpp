#pragma once

namespace hv {

// The program's start-up and whole life; returns the process exit code.
int run();

}  // namespace hv
