/*
 * Gathers downloaded bytes into pooled buffers, writes them to a partial file on a blocking task
 * and then moves that file to its destination. append fills a buffer and submit_current queues it;
 * a single drain task at a time hashes and writes the queued buffers in order. After finish, drain
 * runs complete once the queue is empty. mu_ guards the queue, flags, error and outcome, while the
 * descriptor and running digest are used without it, relying on running_ to keep drains from
 * overlapping.
 */
#include "pipeline/part_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace hv {

std::error_code DownloadFileLayer::write(int fd, const char* data, size_t size) {
  // One write may take only part of the data, so the loop advances by what was accepted; an
  // interrupted call is repeated from the same position.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

std::error_code DownloadFileLayer::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace hv

namespace hv::pipeline {
namespace {
// Buffers that may wait for the writer before the transfer is paused.
constexpr size_t kQueuedBuffers = 4;

const EVP_MD* md5_algorithm() {
  // Fetched once on first use and kept; a null result makes the Md5 constructor throw.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md;
}
}  // namespace

Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || md5_algorithm() == nullptr || EVP_DigestInit_ex(ctx_, md5_algorithm(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
}
Md5::~Md5() { EVP_MD_CTX_free(ctx_); }
void Md5::update(const char* data, size_t size) { EVP_DigestUpdate(ctx_, data, size); }
// Finalises the context, so call it once, after the last update.
std::string Md5::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_, digest, &len);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

bool same_digest(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

std::unique_ptr<char[]> BufferPool::take() {
  std::lock_guard lk(mu_);
  // A reused buffer still holds old bytes, which is why each queued buffer carries its length.
  if (free_.empty()) return std::make_unique<char[]>(WRITE_BUFFER_BYTES);
  auto b = std::move(free_.back());
  free_.pop_back();
  return b;
}

void BufferPool::give(std::unique_ptr<char[]> b) {
  if (!b) return;
  std::lock_guard lk(mu_);
  free_.push_back(std::move(b));
}

PartWriter::PartWriter(Runtime& rt, DownloadFileLayer& files, std::shared_ptr<BufferPool> pool,
                       std::filesystem::path part, std::filesystem::path dest,
                       std::optional<std::string> expected_md5, std::function<void()> wake)
    : rt_(rt),
      files_(files),
      pool_(std::move(pool)),
      part_(std::move(part)),
      dest_(std::move(dest)),
      expected_md5_(std::move(expected_md5)),
      wake_(std::move(wake)) {
  if (expected_md5_) md5_ = std::make_unique<Md5>();
}

// A running drain holds a shared pointer to this object, so none is active here. The partial file
// stays on disk.
PartWriter::~PartWriter() {
  if (fd_ >= 0) ::close(fd_);
  pool_->give(std::move(current_));
  for (auto& q : queue_) pool_->give(std::move(q.first));
}

bool PartWriter::ensure_open() {
  if (fd_ >= 0) return true;
  std::error_code ec;
  std::filesystem::create_directories(part_.parent_path(), ec);
  if (!ec) {
    // O_TRUNC drops the content of an earlier partial file, so the bytes written and the digest
    // both start from zero.
    fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) ec = {errno, std::generic_category()};
  }
  if (ec) {
    std::lock_guard lk(mu_);
    if (!error_) error_ = ec;
    return false;
  }
  return true;
}

bool PartWriter::has_room() const {
  std::lock_guard lk(mu_);
  return queue_.size() < kQueuedBuffers;
}

bool PartWriter::append(const char* data, size_t size) {
  // A refusal consumes nothing, so the caller can offer the same bytes again. Room is tested only
  // once, so a large piece may take the queue past kQueuedBuffers.
  if (!has_room()) return false;
  while (size > 0) {
    if (!current_) {
      current_ = pool_->take();
      used_ = 0;
    }
    size_t n = std::min(size, WRITE_BUFFER_BYTES - used_);
    std::memcpy(current_.get() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
    if (used_ == WRITE_BUFFER_BYTES) submit_current();
  }
  return true;
}

void PartWriter::submit_current() {
  bool start = false;
  {
    std::lock_guard lk(mu_);
    if (current_ && used_ > 0) queue_.emplace_back(std::move(current_), used_);
    pool_->give(std::move(current_));
    used_ = 0;
    // Testing and setting running_ under one lock prevents a second drain. finishing_ starts one
    // even with an empty queue, so that complete still runs.
    if (!running_ && (!queue_.empty() || finishing_)) start = running_ = true;
  }
  if (start) rt_.spawn_blocking([self = shared_from_this()] { self->drain(); });
}

void PartWriter::finish() {
  {
    // The lock ends before submit_current, which takes mu_ itself.
    std::lock_guard lk(mu_);
    finishing_ = true;
  }
  submit_current();
}

PartWriter::Outcome PartWriter::complete() {
  using Kind = Outcome::Kind;
  ensure_open();  // an empty body still leaves a file
  if (auto ec = error()) return {Kind::DiskError, ec};
  int fd = fd_;
  // Cleared before closing so the destructor cannot close the same descriptor again, even if close
  // fails.
  fd_ = -1;
  if (::close(fd) != 0) return {Kind::DiskError, {errno, std::generic_category()}};
  // Checked before the rename, so content with a wrong digest never replaces the destination.
  if (md5_ && !same_digest(md5_->hex(), *expected_md5_)) return {Kind::DigestMismatch, {}};
  if (auto ec = files_.rename(part_, dest_)) return {Kind::RenameFailed, ec};
  return {Kind::Moved, {}};
}

void PartWriter::drain() {
  for (;;) {
    std::unique_ptr<char[]> buf;
    size_t len = 0;
    bool write = false;
    bool was_full = false;
    {
      std::unique_lock lk(mu_);
      if (queue_.empty()) {
        if (finishing_ && !done_ && !cancelled_) {
          // complete does file work and locks mu_ through error(), so it runs unlocked; running_
          // stays true, which makes cancel_and_wait wait for it.
          lk.unlock();
          Outcome out = complete();
          lk.lock();
          outcome_ = out;
          done_ = true;
        }
        running_ = false;
        idle_cv_.notify_all();
        lk.unlock();
        wake_();
        return;
      }
      // Measured before the removal: going from 4 buffers to 3 makes has_room true again, so a
      // paused sender needs waking.
      was_full = queue_.size() >= kQueuedBuffers;
      buf = std::move(queue_.front().first);
      len = queue_.front().second;
      queue_.pop_front();
      // After an error or cancellation, buffers are still removed and returned to the pool, so the
      // queue empties and the drain can end.
      write = !cancelled_ && !error_;
    }
    if (write && ensure_open()) {
      if (md5_) md5_->update(buf.get(), len);
      if (auto ec = files_.write(fd_, buf.get(), len)) {
        std::lock_guard lk(mu_);
        error_ = ec;
      }
    }
    pool_->give(std::move(buf));
    if (was_full) wake_();  // room for the paused transfer
  }
}

bool PartWriter::done() const {
  std::lock_guard lk(mu_);
  return done_;
}

PartWriter::Outcome PartWriter::outcome() const {
  std::lock_guard lk(mu_);
  return outcome_;
}

std::error_code PartWriter::error() const {
  std::lock_guard lk(mu_);
  return error_;
}

// Queued buffers are discarded unwritten, but a write or complete already under way is waited for.
// Calling this from the drain task would wait forever.
void PartWriter::cancel_and_wait() {
  std::unique_lock lk(mu_);
  cancelled_ = true;
  idle_cv_.wait(lk, [&] { return !running_; });
}

}  // namespace hv::pipeline
