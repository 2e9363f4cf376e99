#pragma once
// Reading a whole file without exceptions: a folder in its place, a read that fails part-way or
// any other trouble is a result, never a throw.
#include <filesystem>
#include <string>
#include <system_error>

namespace hv {

enum class ReadOutcome { Ok, Missing, Failed };

// The whole file into `out`, or why not in `ec`. A path through a regular file counts as
// missing, as a path through a file that is not a folder does on the original platform.
ReadOutcome read_whole_file(const std::filesystem::path& path, std::string& out, std::error_code& ec);

}  // namespace hv
