/*
 * Keeps one decimal number in a text file in the application data folder. Reading loads the file,
 * checks that it is UTF-8, trims it and parses it strictly; a failure at any step ends as 0, so
 * only the log tells a damaged file from a missing one. Saving hands its failures back to the
 * caller instead. Nothing is cached between calls.
 */
#include "updater/serial.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/app_data.hpp"
#include "core/logging/log.hpp"
#include "api/text.hpp"
#include "platform/replace_file.hpp"
#include "core/error_text.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::updater::serial";
namespace fs = std::filesystem;

fs::path serial_path() { return app_data_dir() / "last_applied.txt"; }

// The whole file, or the error that stopped the read.
Result<std::string, std::error_code> read_whole(const fs::path& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return fail(std::error_code(errno, std::generic_category()));
  std::string text;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // Read before fclose, which may change errno. EIO stands in when errno is 0, since a zero code
  // would pass for success.
  std::error_code ec = std::ferror(f) ? std::error_code(errno ? errno : EIO, std::generic_category()) : std::error_code{};
  std::fclose(f);
  if (ec) return fail(ec);
  return text;
}

// One optional "+", then ASCII digits only, fitting 64 bits.
bool parse_serial(std::string_view s, uint64_t& out) {
  // from_chars takes no plus sign itself, so "+42" is reduced to "42"; a lone "+" is refused
  // below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // With only digits left, overflow is what can still fail: 18446744073709551615 passes, one more
  // does not.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

}  // namespace

uint64_t read_last_applied_serial() {
  auto text = read_whole(serial_path());
  if (!text) {
    // No file is the normal state before the first save, hence no warning.
    if (text.error() == std::errc::no_such_file_or_directory) return 0;
    log::warn(kTarget, "updater: last_applied.txt is unreadable, treating as 0",
              {log::display("error", error_text(text.error()))});
    return 0;
  }
  if (!is_valid_utf8(*text)) {
    log::warn(kTarget, "updater: last_applied.txt is unreadable, treating as 0",
              {log::display("error", "stream did not contain valid UTF-8")});
    return 0;
  }
  uint64_t serial = 0;
  if (!parse_serial(api::trim_unicode(*text), serial)) {
    log::warn(kTarget, "updater: last_applied.txt holds no number, treating as 0", {log::f("raw", *text)});
    return 0;
  }
  return serial;
}

Result<void, LauncherError> save_applied_serial(uint64_t serial) {
  std::error_code ec;
  // A folder that already exists is no error here.
  fs::create_directories(app_data_dir(), ec);
  if (ec) return fail(LauncherError::io(ec));
  // Through a temporary file forced to disk: a crash or power cut mid-write leaves the previous
  // serial, never an empty file that would read as 0 and open the gate.
  const fs::path path = serial_path();
  if (std::error_code written = platform::write_file_via_temp(path, platform::temp_file_beside(path), std::to_string(serial)))
    return fail(LauncherError::io(written));
  log::info(kTarget, "updater: applied serial saved", {log::f("serial", serial)});
  return {};
}

}  // namespace hv
