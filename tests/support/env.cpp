/*
 * Changes process-wide state for a test and puts it back: each guard saves the old value on
 * construction and restores it on destruction. Guards on the same variable must therefore end in
 * reverse order of creation, as nested scopes do. The folder and file helpers give tests real
 * paths to work on.
 */
#include "support/env.hpp"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace hv::test {
namespace fs = std::filesystem;

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change, since setenv may invalidate what getenv returned.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

EnvGuard::~EnvGuard() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

LocaleGuard::LocaleGuard(const std::string& name) {
  if (const char* old = std::setlocale(LC_ALL, nullptr)) old_ = old;
  installed_ = std::setlocale(LC_ALL, name.c_str()) != nullptr;
}

LocaleGuard::~LocaleGuard() { std::setlocale(LC_ALL, old_.c_str()); }

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "halvane-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) std::abort();
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// dir_ is declared before guard_, so the folder exists when APPDATA is set, and the variable is
// restored before the folder goes.
TempAppData::TempAppData() : guard_("APPDATA", dir_.path().string()) {}

fs::path appdata_at_path_limit(const fs::path& base) {
  // PATH_MAX counts the ending null byte and the suffix takes 20 bytes, so a limit of 4096 leaves
  // room for 4075. A 6-byte base grows by 201 per step to 3825, and the last name fills the 249
  // bytes after its slash.
  const size_t room = PATH_MAX - 1 - std::string_view("/Halvane/config.json").size();
  fs::path deep = base;
  while (deep.native().size() + 1 + 200 + 60 <= room) deep /= std::string(200, 'd');
  deep /= std::string(room - deep.native().size() - 1, 'e');  // 59 to 259 bytes: one name
  fs::create_directories(deep);
  return deep;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace hv::test
