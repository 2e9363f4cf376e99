/*
 * Detects file changes by comparing two full listings of a folder, taken one interval apart on a
 * dedicated thread. watch stores the root, takes the baseline and then starts the thread; from
 * then on poll_loop alone reads and replaces last_, so that map needs no lock. The mutex guards
 * only stopping_, which the destructor sets to end the loop. The handler is called on the polling
 * thread, with the mutex released.
 */
#include "launcher/poll_watcher.hpp"

#include "platform/named_thread.hpp"
#include "core/error_text.hpp"

namespace hv::launcher {
namespace fs = std::filesystem;

Result<std::unique_ptr<PollWatcher>, std::string> PollWatcher::create(Handler handler,
                                                                      std::chrono::milliseconds interval,
                                                                      std::string thread_name) {
  if (!handler) return fail(std::string("no event handler"));
  if (interval.count() <= 0) return fail(std::string("poll interval must be positive"));
  return std::unique_ptr<PollWatcher>(new PollWatcher(std::move(handler), interval, std::move(thread_name)));
}

PollWatcher::PollWatcher(Handler handler, std::chrono::milliseconds interval, std::string thread_name)
    : handler_(std::move(handler)), interval_(interval), thread_name_(std::move(thread_name)) {}

PollWatcher::~PollWatcher() {
  {
    // The flag changes under the mutex, so the polling thread cannot test it, miss the
    // notification and then sleep a whole interval more.
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Result<void, std::string> PollWatcher::watch(const fs::path& root, bool recursive) {
  // A successful call leaves the thread joinable, so one object watches one root for its lifetime.
  // After a failed call, watch may be tried again.
  if (thread_.joinable()) return fail(std::string("already watching"));
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    return fail(ec ? error_text(ec) + ": " + root.string() : "not a folder: " + root.string());
  }
  root_ = root;
  recursive_ = recursive;
  // Entries already present go into the baseline and so raise no Created events. It must be stored
  // before the thread starts, since poll_loop compares against it.
  auto first = scan();
  if (!first) return fail(std::move(first).error());
  last_ = std::move(first).value();
  auto t = platform::start_named_thread(thread_name_, [this] { poll_loop(); });
  if (!t) return fail(std::move(t).error());
  thread_ = std::move(t).value();
  return {};
}

Result<PollWatcher::Scan, std::string> PollWatcher::scan() const {
  Scan out;
  std::error_code ec;
  auto add = [&](const fs::directory_entry& e) {
    std::error_code e2;
    Entry entry;
    // The link itself is examined, not its target, so a symbolic link counts as neither folder nor
    // regular file and keeps size 0. An entry that vanished since it was listed is left out.
    auto st = e.symlink_status(e2);
    if (e2) return;
    entry.is_dir = fs::is_directory(st);
    if (fs::is_regular_file(st)) entry.size = e.file_size(e2);
    entry.mtime = e.last_write_time(e2);
    out.emplace(e.path(), entry);
  };
  if (recursive_) {
    fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
    if (ec) return fail(error_text(ec) + ": " + root_.string());
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;  // the rest of the tree is skipped this round and compared again next round
      add(*it);
    }
  } else {
    fs::directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec);
    if (ec) return fail(error_text(ec) + ": " + root_.string());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      add(*it);
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop can finish without
  // reaching its own check. Returning the partial map would make report announce every unlisted
  // path as removed.
  if (ec) return fail(error_text(ec) + ": " + root_.string());
  return out;
}

void PollWatcher::report(const Scan& before, const Scan& after) {
  for (const auto& [path, entry] : after) {
    auto old = before.find(path);
    if (old == before.end()) handler_(WatchEvent{WatchEvent::Kind::Created, {path}});
    else if (!(old->second == entry) && !entry.is_dir) handler_(WatchEvent{WatchEvent::Kind::Modified, {path}});
  }
  for (const auto& [path, entry] : before)
    if (!after.count(path)) handler_(WatchEvent{WatchEvent::Kind::Removed, {path}});
}

void PollWatcher::poll_loop() {
  std::unique_lock lk(mu_);
  // The wait returns false when the interval runs out, which starts a scan, and true as soon as
  // stopping_ is set.
  while (!cv_.wait_for(lk, interval_, [&] { return stopping_; })) {
    lk.unlock();
    auto now = scan();
    if (now) {
      report(last_, now.value());
      last_ = std::move(now).value();
    } else {
      // last_ stays at the last good scan, so changes made during a failed round are still found
      // by the next successful one.
      handler_(WatchError{now.error()});
    }
    lk.lock();
  }
}

}  // namespace hv::launcher
