#pragma once
// A real child process whose standard output is a pipe nobody reads any more: its reading end
// is closed before the child starts, so every write to it fails with a broken pipe.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hv::test {

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs `program` without arguments, with this process's environment changed by `env` (nullopt
// unsets), standard input read from `input`, standard error discarded, and the broken-pipe
// signal at its default disposition whatever this process does with it. Waits for the end and
// gives the wait status.
int run_with_closed_stdout(const std::string& program, const EnvChanges& env, const std::filesystem::path& input);

}  // namespace hv::test
