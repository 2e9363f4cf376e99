#pragma once
// Paths as they are written into arguments and compared by name: UTF-8 text, with anything
// that is not valid UTF-8 replaced by U+FFFD.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::launcher {

// The whole path as text, lossy.
std::string path_text(const std::filesystem::path& p);
// The last component as UTF-8 text; none when it is missing or not valid UTF-8.
std::optional<std::string> file_name_utf8(const std::filesystem::path& p);
// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// ["a", "b"]: a list of texts in the notation log fields use for lists.
std::string list_notation(const std::vector<std::string>& items);

}  // namespace hv::launcher
