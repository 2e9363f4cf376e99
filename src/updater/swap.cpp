#include "updater/swap.hpp"

#include <cerrno>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/logging/log.hpp"
#include "platform/replace_file.hpp"
#include "platform/temp_names.hpp"
#include "core/error_text.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::updater::swap";
namespace fs = std::filesystem;

// The file system has no hard links here, or no more for this file: a copy keeps the build.
bool links_refused(std::error_code ec) {
  switch (ec.value()) {
    case EPERM:
    case EOPNOTSUPP:
    case EMLINK:
    case EXDEV:
    case ENOSYS: return true;
    default: return false;
  }
}

// Whether `a` and `b` name one directory entry: the same file name in the same folder.
bool same_entry(const fs::path& a, const fs::path& b) {
  if (a.filename() != b.filename()) return false;
  const fs::path da = a.parent_path().empty() ? fs::path(".") : a.parent_path();
  const fs::path db = b.parent_path().empty() ? fs::path(".") : b.parent_path();
  struct stat x {}, y {};
  return ::stat(da.c_str(), &x) == 0 && ::stat(db.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Runs `op` up to SWAP_ATTEMPTS times while it fails with a retryable error.
template <class Op>
std::error_code with_retries(Op op, std::chrono::milliseconds delay) {
  for (int attempt = 1;; ++attempt) {
    std::error_code ec = op();
    if (!ec || !updater::is_retryable(ec) || attempt >= SWAP_ATTEMPTS) return ec;
    log::warn(kTarget, "swap: retryable IO error, retrying",
              {log::f("attempt", attempt), log::display("error", error_text(ec))});
    std::this_thread::sleep_for(delay);
  }
}

}  // namespace

namespace updater {

bool SwapFiles::exists(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}

std::error_code SwapFiles::remove(const fs::path& p) {
  if (::unlink(p.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code SwapFiles::rename(const fs::path& from, const fs::path& to) {
  // rename(2) between two names of one file does nothing and keeps both; the move must still
  // leave only `to` (the rollback of a build kept by a hard link). Two spellings of one name
  // are one entry, not two names: removing `from` there would remove the only copy.
  struct stat a {}, b {};
  if (::lstat(from.c_str(), &a) == 0 && ::lstat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino && !same_entry(from, to))
    return SwapFiles::remove(from);
  if (std::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code SwapFiles::set_aside(const fs::path& current, const fs::path& old) {
  // The second name is made beside `old` and renamed onto it, which replaces whatever is there.
  // A name already taken (a leftover of an earlier run, a link) is passed over, never reused.
  fs::path tmp;
  std::error_code linked = platform::create_under_free_name(
      platform::temp_file_beside(old), tmp, [&](const fs::path& name) { return hard_link(current, name); },
      [](std::error_code ec) { return ec == std::errc::file_exists; });
  if (!linked) {
    std::error_code ec;
    if (std::rename(tmp.c_str(), old.c_str()) != 0) ec.assign(errno, std::generic_category());
    // Gone after a rename, unless `old` already named the same file, which rename(2) leaves alone.
    ::unlink(tmp.c_str());
    return ec;
  }
  if (!links_refused(linked)) return linked;
  return platform::copy_file_via_temp(current, old, platform::temp_file_beside(old));
}

std::error_code SwapFiles::hard_link(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

SwapFiles& real_swap_files() {
  static SwapFiles files;
  return files;
}

fs::path with_extension_replaced(const fs::path& p, std::string_view ext) {
  std::string name = p.filename().string();
  size_t dot = name.rfind('.');
  name = (dot == std::string::npos ? name + "." : name.substr(0, dot + 1)) + std::string(ext);
  return p.parent_path() / name;
}

bool is_retryable(std::error_code ec) {
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return false;
  switch (ec.value()) {
    case EACCES:
    case EPERM:
    case EAGAIN:
    case EBUSY:
    case ETXTBSY: return true;
    default: return false;
  }
}

}  // namespace updater

LauncherError swap_failed(std::error_code ec) {
  log::error(kTarget, "swap: could not replace the launcher binary", {log::display("error", error_text(ec))});
  return LauncherError::other("Не удалось заменить файл лаунчера, закройте лишние окна лаунчера и попробуйте ещё раз");
}

Result<void, LauncherError> swap_binary(const fs::path& current, const fs::path& new_binary, updater::SwapFiles& files,
                                        std::chrono::milliseconds retry_delay) {
  const fs::path old = updater::with_extension_replaced(current, "old.exe");

  if (files.exists(old)) {
    log::info(kTarget, "swap: removing stale .old.exe", {log::f("path", old)});
    std::error_code ec = with_retries(
        [&] {
          std::error_code e = files.remove(old);
          return e == std::errc::no_such_file_or_directory ? std::error_code{} : e;
        },
        retry_delay);
    if (ec) return fail(swap_failed(ec));
  }

  log::info(kTarget, "swap: renaming current binary to .old.exe", {log::f("from", current), log::f("to", old)});
  if (std::error_code ec = with_retries([&] { return files.set_aside(current, old); }, retry_delay))
    return fail(swap_failed(ec));

  log::info(kTarget, "swap: placing new binary", {log::f("from", new_binary), log::f("to", current)});
  std::error_code placing = with_retries([&] { return files.rename(new_binary, current); }, retry_delay);
  if (!placing) {
    log::info(kTarget, "swap: complete");
    return {};
  }
  log::error(kTarget, fmt::format("swap: failed to place new binary, attempting rollback: {}", error_text(placing)));
  if (std::error_code back = files.rename(old, current))
    log::error(kTarget, fmt::format("swap: rollback also failed: {}", error_text(back)));
  return fail(swap_failed(placing));
}

bool cleanup_old_binary(const fs::path& exe, updater::SwapFiles& files) {
  const fs::path old = updater::with_extension_replaced(exe, "old.exe");
  std::error_code ec = files.remove(old);
  if (!ec) {
    log::info(kTarget, "swap: removed the replaced binary", {log::f("path", old)});
    return true;
  }
  if (ec == std::errc::no_such_file_or_directory) return true;
  log::debug(kTarget, "swap: replaced binary is still busy", {log::display("error", error_text(ec))});
  return false;
}

void old_binary_cleanup_loop(const fs::path& exe, updater::SwapFiles& files, std::chrono::milliseconds interval) {
  for (int i = 0; i < OLD_BINARY_CLEANUP_TRIES; ++i) {
    if (cleanup_old_binary(exe, files)) return;
    std::this_thread::sleep_for(interval);
  }
  log::warn(kTarget, "swap: replaced binary stays until the next start");
}

}  // namespace hv
