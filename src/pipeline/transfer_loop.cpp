/*
 * Drives the downloads from one thread: run() starts attempts while permits last, lets libcurl
 * move bytes, settles finished transfers and writers, then sleeps until something is due. A job
 * goes from waiting_ to running_, then to finishing_ once its body is complete, and perhaps to
 * sleeping_ for a retry or another rename. The libcurl callbacks run inside run()'s own calls, so
 * jobs and lists need no lock; the progress counters and the waker have theirs. A permit is held
 * from start_attempt until file_done or attempt_failed, so finishing and renaming still occupy it
 * while a backoff does not. Setting failure_ ends the loop.
 */
#include "pipeline/transfer_loop.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "api/web_transfer.hpp"
#include "core/error_text.hpp"
#include "core/logging/log.hpp"
#include "pipeline/attempt_errors.hpp"
#include "pipeline/served_file.hpp"

namespace hv::pipeline {
namespace {

constexpr std::string_view kTarget = "halvane_lib::pipeline::file_downloader";

// Bytes curl hands over per write call; larger reads mean fewer calls on big files.
constexpr long kReceiveBufferBytes = 131072;

std::string duration_text(std::chrono::milliseconds d) { return fmt::format("{}ms", d.count()); }

// The value of the response's ETag header, when it has one.
std::optional<std::string_view> etag_header(CURL* easy) {
  // Index 0 and request -1 pick the first ETag of the last request made. The returned view points
  // into libcurl's memory, so it must be used before another header lookup on this handle.
  curl_header* h = nullptr;
  if (curl_easy_header(easy, "ETag", 0, CURLH_HEADER, -1, &h) != CURLHE_OK || h == nullptr) return std::nullopt;
  return std::string_view(h->value);
}

}  // namespace

// The lock is held across the wakeup so that clear() cannot return, and the multi handle cannot be
// freed, in the middle of it. After clear() a wake does nothing.
void TransferLoop::Waker::wake() {
  std::lock_guard lk(mu);
  if (multi) curl_multi_wakeup(multi);
}

void TransferLoop::Waker::clear() {
  std::lock_guard lk(mu);
  multi = nullptr;
}

// jobs_ gets its full size here and must never grow: libcurl and the lists hold plain pointers to
// its elements.
TransferLoop::TransferLoop(Runtime& rt, CURLM* multi, std::vector<DownloadTask> tasks,
                           std::shared_ptr<SharedProgress> progress, const DownloaderTuning& tuning,
                           DownloadFileLayer& files)
    : rt_(rt), multi_(multi), progress_(std::move(progress)), tuning_(tuning), files_(files), jobs_(tasks.size()) {
  waker_->multi = multi;
  for (size_t i = 0; i < tasks.size(); ++i) {
    // Read before the task is moved from on the next line. A size given in the list counts as
    // already part of the known total.
    jobs_[i].size_counted = tasks[i].size.has_value();
    jobs_[i].task = std::move(tasks[i]);
    jobs_[i].loop = this;
    waiting_.push_back(i);  // permits are asked for in list order
  }
}

// The order matters: the waker is cut off first so that a late writer cannot touch the multi
// handle, writers are stopped next, and easy handles leave the multi handle before it is cleaned
// up.
TransferLoop::~TransferLoop() {
  waker_->clear();
  for (auto& j : jobs_) {
    if (j.writer) j.writer->cancel_and_wait();
    if (j.easy) {
      curl_multi_remove_handle(multi_, j.easy);
      curl_easy_cleanup(j.easy);
    }
  }
  for (CURL* e : idle_easy_) curl_easy_cleanup(e);
  curl_multi_cleanup(multi_);
}

// Steps that can free a permit come before grant(), and each step that can set failure_ is
// followed by a test of it, so no new work starts after a final failure. An empty task list
// succeeds at once.
Result<void, std::string> TransferLoop::run() {
  while (done_ < jobs_.size() && !failure_) {
    wake_sleepers();
    if (failure_) break;
    check_finishing();
    if (failure_ || done_ == jobs_.size()) break;
    resume_paused();
    grant();
    if (failure_) break;
    int running = 0;
    curl_multi_perform(multi_, &running);
    drain();
    if (failure_) break;
    check_finishing();
    if (failure_ || done_ == jobs_.size()) break;
    check_read_timeouts();
    if (failure_) break;
    // A permit freed just now goes to the next file at once.
    if (free_permits_ > 0 && !waiting_.empty()) continue;
    // A wakeup sent before this call is not lost: libcurl makes the next poll return at once.
    curl_multi_poll(multi_, nullptr, 0, poll_timeout_ms(), nullptr);
  }
  if (failure_) return fail(*failure_);
  return {};
}

void TransferLoop::grant() {
  while (free_permits_ > 0 && !waiting_.empty() && !failure_) {
    size_t i = waiting_.front();
    waiting_.pop_front();
    start_attempt(jobs_[i]);
  }
}

// Takes a permit and clears what the last attempt left. attempt_bytes is not cleared here because
// attempt_failed has already taken those bytes back and zeroed it.
void TransferLoop::start_attempt(Job& j) {
  --free_permits_;
  j.phase = Job::Phase::Running;
  {
    std::lock_guard lk(progress_->mu);
    progress_->state.current_file = j.task.path;
  }
  j.response_seen = false;
  j.expected_size.reset();
  j.expected_md5.reset();
  j.received = 0;
  j.pending.reset();
  j.over_size = false;
  j.paused = false;
  j.errbuf[0] = '\0';
  j.easy = take_easy();
  if (j.easy == nullptr) {
    failure_ = client_error_text("curl_easy_init failed");
    return;
  }
  CURL* e = j.easy;
  curl_easy_setopt(e, CURLOPT_URL, j.task.url.c_str());
  // drain() gets the job back from a finished handle through this pointer.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &j);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TransferLoop::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &j);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &TransferLoop::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &j);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, j.errbuf);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(tuning_.connect_timeout.count()));
  web_only(e);
  follow_web_redirects(e);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // The silence clock starts before the connection exists, so time spent connecting also counts
  // towards the read timeout.
  j.last_activity = Clock::now();
  running_.push_back(&j);
  curl_multi_add_handle(multi_, e);
}

// Header lines only restart the silence clock. The response is judged later, at the first body
// bytes or, without a body, in on_done.
size_t TransferLoop::on_header(char*, size_t size, size_t count, void* ud) {
  static_cast<Job*>(ud)->last_activity = Clock::now();
  return size * count;
}

size_t TransferLoop::on_body(char* data, size_t size, size_t count, void* ud) {
  // Nothing may unwind through libcurl: a failure here ends the attempt instead.
  try {
    return body_chunk(data, size, count, ud);
  } catch (const std::exception& e) {
    static_cast<Job*>(ud)->pending = AttemptError{fmt::format("ошибка записи на диск: {}", e.what()), false};
    return 0;
  }
}

// Returning less than was offered makes libcurl end the transfer with a write error; on_done then
// looks at pending and over_size to learn the real cause.
size_t TransferLoop::body_chunk(char* data, size_t size, size_t count, void* ud) {
  auto& j = *static_cast<Job*>(ud);
  size_t n = size * count;
  j.last_activity = Clock::now();
  if (!j.response_seen && !j.loop->begin_response(j)) return 0;
  if (auto ec = j.writer->error()) {
    j.pending = disk_error(ec);
    return 0;
  }
  if (!j.writer->append(data, n)) {
    // libcurl keeps a refused chunk and delivers it again after the pause, so it must not be
    // counted here.
    j.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  j.received += n;
  j.attempt_bytes += n;
  {
    std::lock_guard lk(j.loop->progress_->mu);
    // downloaded_bytes is reduced again if the attempt fails, transferred_bytes is not: speed
    // covers all traffic, progress only bytes that still count.
    j.loop->progress_->state.downloaded_bytes += n;
    j.loop->progress_->state.transferred_bytes += n;
  }
  if (j.expected_size && j.received > *j.expected_size) {
    j.over_size = true;  // more than expected: stop reading, the check below fails it
    return 0;
  }
  return n;
}

// The response's headers are in: status, what to expect, and the partial file.
bool TransferLoop::begin_response(Job& j) {
  j.response_seen = true;
  long status = 0;
  curl_easy_getinfo(j.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    j.pending = status_error(status);
    return false;
  }
  // The value stays -1 when the length is unknown, which becomes none; 0 is a real length.
  curl_off_t cl = -1;
  curl_easy_getinfo(j.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
  std::optional<uint64_t> content_length;
  if (cl >= 0) content_length = static_cast<uint64_t>(cl);
  auto etag = etag_header(j.easy);
  const auto& t = j.task;
  auto expect = expect_from_response(t, content_length, etag ? served_md5(*etag) : std::nullopt);
  j.expected_size = expect.size;
  j.expected_md5 = std::move(expect.md5);
  // size_counted outlives the attempt, so a retry of the same file does not add its length to the
  // total twice.
  if (content_length && !j.size_counted) {
    std::lock_guard lk(progress_->mu);
    progress_->state.known_total_bytes += *content_length;
    if (progress_->state.unknown_size_files > 0) --progress_->state.unknown_size_files;
    j.size_counted = true;
  }
  // The callback owns a share of the waker rather than a pointer to the loop, so it stays valid
  // even if it is called after the loop is gone.
  auto waker = waker_;
  j.writer = std::make_shared<PartWriter>(rt_, files_, buffers_, part_path(t.dest), t.dest, j.expected_md5,
                                          [waker] { waker->wake(); });
  j.received = 0;
  return true;
}

// The result is copied out before on_done, since removing the handle from the multi handle
// invalidates the message.
void TransferLoop::drain() {
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    Job* j = nullptr;
    curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&j));
    CURLcode code = m->data.result;
    on_done(*j, code);
    if (failure_) return;
  }
}

// An error libcurl reports counts as a network error only when no callback caused it. A body over
// the expected size goes on to complete_attempt, whose length check fails it.
void TransferLoop::on_done(Job& j, CURLcode code) {
  std::string detail = j.errbuf;
  if (!j.pending && code != CURLE_OK && !j.over_size) {
    detach(j);
    attempt_failed(j, network_error(j.task.path, code, detail));
    return;
  }
  // Must come before detach, which clears the handle that the status and headers are read from. It
  // may set pending, hence the test after it.
  if (!j.pending && !j.response_seen) begin_response(j);  // an empty body never reached on_body
  detach(j);
  if (j.pending) {
    attempt_failed(j, *j.pending);
    return;
  }
  complete_attempt(j);
}

// The length is checked before the writer may finish, so a body of 800 bytes where 1000 are
// expected is never moved into place. With no expected size this check is skipped.
void TransferLoop::complete_attempt(Job& j) {
  if (j.expected_size && j.received != *j.expected_size) {
    attempt_failed(j, incomplete_error(j.received, *j.expected_size));
    return;
  }
  // The writer writes out what is buffered, closes the file, checks the digest and moves it.
  j.writer->finish();
  j.phase = Job::Phase::Finishing;
  finishing_.push_back(&j);
}

void TransferLoop::check_finishing() {
  for (size_t k = 0; k < finishing_.size() && !failure_;) {
    Job& j = *finishing_[k];
    if (!j.writer->done()) {
      ++k;
      continue;
    }
    // The job leaves the list before its outcome is handled, and k stays put because the next job
    // has slid into its place.
    finishing_.erase(finishing_.begin() + static_cast<std::ptrdiff_t>(k));
    auto out = j.writer->outcome();
    using Kind = PartWriter::Outcome::Kind;
    switch (out.kind) {
      case Kind::DiskError: attempt_failed(j, disk_error(out.error)); break;
      case Kind::DigestMismatch: attempt_failed(j, digest_error()); break;
      case Kind::Moved:
        j.writer.reset();
        file_done(j);
        break;
      case Kind::RenameFailed:
        j.writer.reset();
        // The writer's own failed rename counts as try 1.
        j.rename_try = 1;
        rename_failed(j, out.error);
        break;
    }
  }
}

void TransferLoop::resume_paused() {
  for (Job* j : running_)
    if (j->paused && j->writer && j->writer->has_room()) {
      // Cleared before the call below, because the held bytes may arrive inside it and pause the
      // job again; clearing it afterwards would lose that pause.
      j->paused = false;
      j->last_activity = Clock::now();
      curl_easy_pause(j->easy, CURLPAUSE_CONT);  // may deliver the held bytes at once
    }
}

void TransferLoop::try_rename(Job& j) {
  ++j.rename_try;
  auto ec = files_.rename(part_path(j.task.dest), j.task.dest);
  if (!ec) {
    file_done(j);
    return;
  }
  rename_failed(j, ec);
}

// Try `rename_try` failed: wait and try again while the destination is locked or busy.
void TransferLoop::rename_failed(Job& j, const std::error_code& ec) {
  if (locked_or_busy(ec) && j.rename_try < RENAME_ATTEMPTS) {
    log::debug(kTarget, "file_downloader: destination locked, waiting",
               {log::f("path", j.task.dest), log::f("attempt", j.rename_try), log::display("error", error_text(ec))});
    j.phase = Job::Phase::Renaming;
    // The wait grows by one step per try: one step after try 1, two after try 2. The permit stays
    // taken meanwhile.
    j.wake = Clock::now() + tuning_.rename_step * j.rename_try;
    sleeping_.push_back(&j);
    return;
  }
  attempt_failed(j, disk_error(ec));
}

void TransferLoop::file_done(Job& j) {
  ++free_permits_;
  j.phase = Job::Phase::Done;
  ++done_;
  std::lock_guard lk(progress_->mu);
  if (!j.size_counted) {
    // The response gave no length either, so the bytes received become the file's size in the
    // total.
    progress_->state.known_total_bytes += j.received;
    if (progress_->state.unknown_size_files > 0) --progress_->state.unknown_size_files;
    j.size_counted = true;
  }
  ++progress_->state.downloaded_files;
}

// Ends an attempt, for a retry or for good. The caller must have detached the easy handle already,
// as only the writer and the counters are undone here.
void TransferLoop::attempt_failed(Job& j, AttemptError err) {
  ++free_permits_;
  drop_part(j);
  {
    std::lock_guard lk(progress_->mu);
    auto& down = progress_->state.downloaded_bytes;
    // The min keeps the unsigned counter from wrapping below zero.
    down -= std::min(down, j.attempt_bytes);
  }
  j.attempt_bytes = 0;
  if (err.retryable && j.attempt < MAX_DOWNLOAD_ATTEMPTS) {
    // Doubles each time: attempt 1 is followed by the base delay, attempt 2 by twice that, attempt
    // 3 by four times.
    auto delay = tuning_.retry_base_delay * (1u << (j.attempt - 1));
    log::warn(kTarget, "file_downloader: retry",
              {log::f("file", j.task.path), log::f("attempt", j.attempt), log::display("delay", duration_text(delay)),
               log::f("reason", err.message)});
    j.phase = Job::Phase::Backoff;
    j.wake = Clock::now() + delay;
    ++j.attempt;
    sleeping_.push_back(&j);
    return;
  }
  log::error(kTarget, "file_downloader: giving up",
             {log::f("file", j.task.path), log::f("attempt", j.attempt), log::f("reason", err.message)});
  j.phase = Job::Phase::Done;
  failure_ = giving_up_text(j.task.path, err.message);
}

void TransferLoop::wake_sleepers() {
  auto now = Clock::now();
  std::vector<Job*> due;
  // Jobs still waiting stay in front and the due ones move to the end, both in their old order.
  // The due ones are cut off first because try_rename may add to sleeping_ again.
  auto it = std::stable_partition(sleeping_.begin(), sleeping_.end(), [&](Job* j) { return j->wake > now; });
  due.assign(it, sleeping_.end());
  sleeping_.erase(it, sleeping_.end());
  for (Job* j : due) {
    if (failure_) return;
    if (j->phase == Job::Phase::Backoff) {
      j->phase = Job::Phase::Queued;
      waiting_.push_back(static_cast<size_t>(j - jobs_.data()));  // asks for a permit anew, at the back
    } else if (j->phase == Job::Phase::Renaming) {
      try_rename(*j);
    }
  }
}

void TransferLoop::check_read_timeouts() {
  auto now = Clock::now();
  for (size_t k = 0; k < running_.size() && !failure_;) {
    Job* j = running_[k];
    // A paused transfer is silent because the writer is behind, not the server, so it cannot time
    // out; resume_paused restarts its clock.
    if (!j->paused && now - j->last_activity >= tuning_.read_timeout) {
      detach(*j);
      auto secs = std::chrono::duration<double>(tuning_.read_timeout).count();
      attempt_failed(*j, network_error(j->task.path, CURLE_OPERATION_TIMEDOUT,
                                       fmt::format("no data received for {} s", secs)));
      continue;  // detach removed it from running_
    }
    ++k;
  }
}

// Returns the shortest wait among libcurl's own timer (1000 ms when it has none), the sleepers and
// the read timeouts.
int TransferLoop::poll_timeout_ms() {
  long curl_ms = -1;
  curl_multi_timeout(multi_, &curl_ms);
  auto now = Clock::now();
  auto limit = std::chrono::milliseconds(curl_ms < 0 ? 1000 : curl_ms);
  auto consider = [&](Clock::time_point t) {
    // The cast drops fractions, so 2.4 ms left becomes 2 and the added 1 makes 3: the poll does
    // not end just before the deadline and spin.
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(t - now) + std::chrono::milliseconds(1);
    limit = std::min(limit, std::max(d, std::chrono::milliseconds(0)));
  };
  for (Job* j : sleeping_) consider(j->wake);
  for (Job* j : running_) {
    // Room appeared after resume_paused last ran, so the loop must go round again without waiting.
    if (j->paused && j->writer && j->writer->has_room()) return 0;
    if (!j->paused) consider(j->last_activity + tuning_.read_timeout);
  }
  // A writer that finished wakes the poll itself; one that is done already needs no wait.
  for (Job* j : finishing_)
    if (j->writer->done()) return 0;
  return static_cast<int>(limit.count());
}

// Takes the handle out of the multi handle and keeps it for reuse. It also shrinks running_, so a
// loop over that list must not step forward after calling it.
void TransferLoop::detach(Job& j) {
  if (!j.easy) return;
  curl_multi_remove_handle(multi_, j.easy);
  idle_easy_.push_back(j.easy);
  j.easy = nullptr;
  running_.erase(std::remove(running_.begin(), running_.end(), &j), running_.end());
}

void TransferLoop::drop_part(Job& j) {
  if (j.writer) {
    j.writer->cancel_and_wait();  // a new attempt truncates the same file: nothing may follow
    j.writer.reset();
  }
  finishing_.erase(std::remove(finishing_.begin(), finishing_.end(), &j), finishing_.end());
}

CURL* TransferLoop::take_easy() {
  if (idle_easy_.empty()) return curl_easy_init();
  CURL* e = idle_easy_.back();
  idle_easy_.pop_back();
  // Clears every option of the previous transfer, which is why start_attempt sets them all each
  // time.
  curl_easy_reset(e);
  return e;
}
}  // namespace hv::pipeline
