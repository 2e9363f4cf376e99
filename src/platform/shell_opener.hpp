#pragma once
// Hands a link or a folder to the desktop's default handler (the browser, the file manager).
// Production code uses system_shell_opener(); tests pass a recorder.
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace hv::platform {

class ShellOpener {
 public:
  virtual ~ShellOpener() = default;
  // Fails with the system's error text.
  virtual Result<void, std::string> open_url(const std::string& url) = 0;
  virtual Result<void, std::string> open_folder(const std::filesystem::path& folder) = 0;
};

ShellOpener& system_shell_opener();

}  // namespace hv::platform
