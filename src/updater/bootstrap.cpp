#include "updater/bootstrap.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <glib.h>

#include "core/app_data.hpp"
#include "core/logging/log.hpp"
#include "core/logging/setup.hpp"
#include "platform/replace_file.hpp"
#include "platform/running_executable.hpp"
#include "updater/apply.hpp"
#include "updater/swap.hpp"
#include "core/error_text.hpp"

extern char** environ;

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::updater::bootstrap";
constexpr std::string_view kRootTarget = "halvane_lib::updater";
namespace fs = std::filesystem;

// Lower case by full Unicode rules, with invalid bytes replaced by U+FFFD.
std::string folded(const fs::path& p) {
  const std::string& raw = p.native();
  gchar* valid = g_utf8_make_valid(raw.data(), static_cast<gssize>(raw.size()));
  gchar* lower = g_utf8_strdown(valid, -1);
  std::string out(lower);
  g_free(lower);
  g_free(valid);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The path with every link and "." or ".." part resolved, as far as it exists; the path as it
// is when it cannot be resolved.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p : r;
}

// Copies the running build over the installed one through a temporary file beside it, so a
// full disk or a crash mid-copy leaves the installed build as it was.
std::error_code install_copy(const fs::path& from, const fs::path& to) {
  std::error_code same_ec;
  // Copying a file onto itself is refused, as a plain file copy refuses it.
  if (fs::equivalent(from, to, same_ec)) return std::make_error_code(std::errc::file_exists);
  // A running installed build stays as it is, as Windows keeps a running executable: replacing
  // it would leave that launcher without its own file. The single instance hands over to it.
  if (platform::is_running_executable(to)) return std::make_error_code(std::errc::text_file_busy);
  return platform::copy_file_via_temp(from, to, platform::temp_file_beside(to));
}

}  // namespace

namespace updater {

Result<void, std::error_code> start_executable(const fs::path& exe) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::string path = exe.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(std::error_code(rc, std::generic_category()));
  return {};
}

}  // namespace updater

LResult<fs::path> canonical_bin_dir() {
  // The data folder's base without its relative fallback: no base, no installation.
  auto base = app_data_base();
  if (!base) return fail(LauncherError::other("Не найдена папка APPDATA, лаунчер не может установиться"));
  return *base / "Halvane" / "bin";
}

LResult<fs::path> canonical_exe_path() {
  auto dir = canonical_bin_dir();
  if (!dir) return fail(std::move(dir.error()));
  return *dir / "Halvane Launcher.exe";
}

bool same_path(const fs::path& a, const fs::path& b) { return folded(a) == folded(b); }

LauncherError canonical_launch_error(std::error_code ec) {
  return LauncherError::other(fmt::format("Не удалось запустить установленный лаунчер: {}", error_text(ec)));
}

LResult<bool> is_at_canonical_location() {
  auto current = current_exe_path();
  if (!current) return fail(std::move(current.error()));
  auto canonical = canonical_exe_path();
  if (!canonical) return fail(std::move(canonical.error()));
  // The running build's path comes resolved from the system; the installation's is resolved
  // too, so a data folder reached through a link (a home folder linked elsewhere) still counts.
  return same_path(*current, *canonical) || same_path(resolved(*current), resolved(*canonical));
}

void remove_stale_desktop_shortcut() {
  auto profile = user_profile_dir();
  if (!profile) return;
  const fs::path shortcut = *profile / "Desktop" / "Halvane Launcher.lnk";
  std::error_code ec;
  (void)fs::status(shortcut, ec);
  if (ec) return;
  if (::unlink(shortcut.c_str()) == 0) {
    log::info(kTarget, "bootstrap: removed stale desktop shortcut", {log::f("path", shortcut)});
    return;
  }
  ec.assign(errno, std::generic_category());
  log::debug(kTarget, fmt::format("bootstrap: stale shortcut cleanup failed (non-fatal): {}", error_text(ec)));
}

Result<void, LauncherError> ensure_canonical_location() {
  remove_stale_desktop_shortcut();
  auto at_canonical = is_at_canonical_location();
  if (!at_canonical) return fail(std::move(at_canonical.error()));
  if (*at_canonical) {
    log::info(kTarget, "bootstrap: already at canonical location");
    return {};
  }

  auto current = current_exe_path();
  if (!current) return fail(std::move(current.error()));
  auto dir = canonical_bin_dir();
  if (!dir) return fail(std::move(dir.error()));
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return fail(LauncherError::io(ec));
  auto target = canonical_exe_path();
  if (!target) return fail(std::move(target.error()));

  log::info(kTarget, "bootstrap: copying portable binary to canonical location",
            {log::f("from", *current), log::f("to", *target)});
  if (std::error_code copied = install_copy(*current, *target)) return fail(LauncherError::io(copied));

  log::info(kTarget, "bootstrap: launching canonical binary and exiting");
  auto started = updater::start_executable(*target);
  if (!started) return fail(canonical_launch_error(started.error()));
  log::flush_logs();
  std::_Exit(0);
}

void pre_run() {
  const char* skip = std::getenv("HALVANE_NO_INSTALL");
  if (skip != nullptr && std::string_view(skip) == "1") {
    log::debug(kRootTarget, "updater: installation step skipped (HALVANE_NO_INSTALL=1)");
    return;
  }
  if (auto installed = ensure_canonical_location(); !installed) {
    log::error(kRootTarget, "updater: pre_run failed", {log::f("error", installed.error())});
    return;
  }
  auto dir = canonical_bin_dir();
  if (!dir) {
    log::error(kRootTarget, "updater: pre_run failed", {log::f("error", dir.error())});
    return;
  }
  try {
    std::thread([exe = *dir / "Halvane Launcher.exe"] { old_binary_cleanup_loop(exe); }).detach();
  } catch (const std::system_error& e) {
    // Without a thread the replaced binary simply stays until a later start removes it.
    log::warn(kRootTarget, "updater: could not start the replaced-binary cleanup",
              {log::display("error", e.what())});
  }
}

}  // namespace hv
