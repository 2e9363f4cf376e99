#pragma once
// A closed standard output (a pipe whose reader has gone) must not end the process: the
// failed write is dropped like any other and file logging goes on.
namespace hv::platform {

// Makes a write to a closed pipe or socket fail with EPIPE instead of ending the process.
// Programs this process starts keep the default behaviour.
void ignore_broken_pipe();

}  // namespace hv::platform
