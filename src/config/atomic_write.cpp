// write_file_atomic: a new file is complete on disk before it replaces the old one, so a
// failure at any step leaves the old file as it was.
#include <unistd.h>

#include <string>

#include "config/settings.hpp"
#include "platform/replace_file.hpp"

namespace hv {

std::filesystem::path atomic_temp_path(const std::filesystem::path& path) {
  auto p = path;
  p.replace_extension("json." + std::to_string(::getpid()) + ".tmp");
  return p;
}

Result<void, std::error_code> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return fail(ec);
  }
  if (std::error_code ec = platform::write_file_via_temp(path, atomic_temp_path(path), bytes)) return fail(ec);
  return {};
}

}  // namespace hv
