#pragma once
// Test helpers for the process environment and temporary folders.
#include <filesystem>
#include <optional>
#include <string>

namespace hv::test {

// Sets (or unsets, with nullopt) an environment variable and restores it on destruction.
class EnvGuard {
 public:
  EnvGuard(std::string name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Makes `name` the process's locale (setlocale, every category) and restores the previous one on
// destruction; installed() is false when the locale is not installed (scripts/setup.sh installs
// those the tests use).
class LocaleGuard {
 public:
  explicit LocaleGuard(const std::string& name);
  ~LocaleGuard();
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;
  bool installed() const { return installed_; }

 private:
  std::string old_;
  bool installed_ = false;
};

// A fresh empty folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A temporary APPDATA: the variable points at a fresh folder for the guard's lifetime.
// app_data_dir() is then dir()/"Halvane".
class TempAppData {
 public:
  TempAppData();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path app_dir() const { return dir_.path() / "Halvane"; }

 private:
  TempDir dir_;
  EnvGuard guard_;
};

// An APPDATA below `base` so deep that its "Halvane/config.json" is one byte short of the
// system's path limit: config.json can be read and written in place, while its longer temporary
// name beside it cannot be created (ENAMETOOLONG), a real failure even for root.
std::filesystem::path appdata_at_path_limit(const std::filesystem::path& base);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);

}  // namespace hv::test
