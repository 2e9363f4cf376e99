#include "core/app_data.hpp"

#include <cstdlib>
#include <optional>

namespace hv {

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

namespace {

// An environment variable's value when it is set and valid UTF-8.
std::optional<std::string_view> unicode_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
  return std::string_view(v);
}

}  // namespace

std::optional<std::filesystem::path> app_data_base() {
  namespace fs = std::filesystem;
  if (auto appdata = unicode_env("APPDATA")) return fs::path(*appdata);  // unchanged, even when empty
#ifndef _WIN32
  // A relative value would again depend on the current folder, so only absolute ones count.
  if (auto xdg = unicode_env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
  if (auto home = unicode_env("HOME"); home && fs::path(*home).is_absolute())
    return fs::path(*home) / ".local" / "share";
#endif
  return std::nullopt;
}

std::optional<std::filesystem::path> user_profile_dir() {
  if (auto profile = unicode_env("USERPROFILE")) return std::filesystem::path(*profile);
#ifndef _WIN32
  if (auto home = unicode_env("HOME"); home && !home->empty()) return std::filesystem::path(*home);
#endif
  return std::nullopt;
}

namespace {
// Set once at start, before any other thread runs; empty: relative folders stay relative.
std::filesystem::path g_start_folder;
}  // namespace

void set_start_folder(std::filesystem::path folder) { g_start_folder = std::move(folder); }

void fix_start_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (!ec) set_start_folder(std::move(cwd));
}

std::filesystem::path app_data_dir() {
  auto base = app_data_base();
  if (g_start_folder.empty()) return base ? *base / "Halvane" : std::filesystem::path("./.config") / "Halvane";
  // The game runs from its own folder: a relative path would name nothing there.
  if (!base) return g_start_folder / ".config" / "Halvane";
  if (base->is_relative()) return g_start_folder / *base / "Halvane";
  return *base / "Halvane";
}

}  // namespace hv
