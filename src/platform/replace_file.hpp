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

// Writes `bytes` to `tmp`, forces it to disk, closes it and renames it onto `path`. `path`
// changes only by that rename; on any failure `tmp` is removed and the first error returned.
std::error_code write_file_via_temp(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                    std::string_view bytes);

// Copies `from` onto `to` by the same rule through `tmp`; the copy keeps `from`'s permission
// bits (an executable stays executable).
std::error_code copy_file_via_temp(const std::filesystem::path& from, const std::filesystem::path& to,
                                   const std::filesystem::path& tmp);

}  // namespace hv::platform
