#pragma once
// The temporary-file-and-rename rule: a file is written in full under a temporary name in its
// own folder, forced to disk, and only then renamed onto its real name, so the real name holds
// either the old content or the new, never a part of either.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace hv::platform {

// The temporary name beside `path`: "<file name>.<process id>.tmp".
std::filesystem::path temp_file_beside(const std::filesystem::path& path);

// Writes `bytes` to a new temporary file, forces it to disk, closes it and renames it onto
// `path`. The temporary file is created exclusively under `tmp` or, when something (a leftover,
// a link) already has that name, under a free name after it (platform/temp_names.hpp); what is
// there is never opened or removed. `path` changes only by that rename; on any failure the
// temporary file is removed and the first error returned.
std::error_code write_file_via_temp(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                    std::string_view bytes);

// Copies `from` onto `to` by the same rule through a temporary file named as above; the copy keeps `from`'s permission
// bits (an executable stays executable).
std::error_code copy_file_via_temp(const std::filesystem::path& from, const std::filesystem::path& to,
                                   const std::filesystem::path& tmp);

}  // namespace hv::platform
