#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#include <windows.h>

#include <filesystem>
#include <string>

namespace hv::test {

class WinTempDir {
 public:
  WinTempDir() {
    static int counter = 0;
    auto base = std::filesystem::temp_directory_path();
    path_ = base / (L"halvane-win-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~WinTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WinTempDir(const WinTempDir&) = delete;
  WinTempDir& operator=(const WinTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace hv::test
