#pragma once
// The embedded page files, served decompressed, with their MIME types.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv::shell {

struct PageFile {
  std::string bytes;
  std::string_view mime_type;
};

// The file at `path` ("/" means "/index.html"), decompressed; nothing when there is no such
// file or its bytes do not decompress to the recorded size.
std::optional<PageFile> find_page_file(std::string_view path);

// Every path in the table, in table order.
std::vector<std::string_view> page_file_paths();

std::string_view mime_type_for(std::string_view path);

std::vector<std::string> inline_script_hashes();
std::string_view app_icon_png();

}  // namespace hv::shell
