#pragma once
// Whether a file already on disk is the one a list expects, so that it need not be fetched.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace hv {

inline constexpr size_t HASH_CHUNK_BYTES = 65536;

// Whether the file at `path` is the expected one: a regular file (links and folders never match)
// of the expected size, with the expected MD5 when one is given.
bool local_file_matches(const std::filesystem::path& path, std::optional<uint64_t> size,
                        std::optional<std::string_view> md5);

}  // namespace hv
