#pragma once
// The partial file of one download attempt: created beside its destination, filled through
// 262144-byte buffers that a writer on the blocking pool hashes and writes in order, then closed,
// verified and moved onto the destination there too, so that the transfer loop only copies bytes
// and several files are written and hashed at once.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

#include "core/runtime.hpp"
#include "pipeline/file_downloader.hpp"

namespace hv::pipeline {

// Streaming MD5 (OpenSSL EVP).
class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;
  void update(const char* data, size_t size);
  std::string hex();  // lower case; ends the computation

 private:
  EVP_MD_CTX* ctx_;
};

// Whether two digests are the same ignoring ASCII case.
bool same_digest(std::string_view a, std::string_view b);

// Write buffers shared by the attempts of one call.
class BufferPool {
 public:
  std::unique_ptr<char[]> take();
  void give(std::unique_ptr<char[]> b);

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<char[]>> free_;
};

class PartWriter : public std::enable_shared_from_this<PartWriter> {
 public:
  // How the writer ended, once done().
  struct Outcome {
    enum class Kind { Moved, DigestMismatch, DiskError, RenameFailed } kind = Kind::Moved;
    std::error_code error;
  };

  // `wake` is called from the writer's thread when it has made room or has finished. The file
  // (and its folder) is created by the writer before its first write.
  PartWriter(Runtime& rt, DownloadFileLayer& files, std::shared_ptr<BufferPool> pool, std::filesystem::path part,
             std::filesystem::path dest, std::optional<std::string> expected_md5, std::function<void()> wake);
  ~PartWriter();

  // Takes the bytes, or nothing (false) while enough buffers wait to be written.
  bool append(const char* data, size_t size);
  bool has_room() const;
  // Hands over the last bytes; the writer then closes the file (no fsync), compares the digest
  // and makes the first try at moving the file onto its destination.
  void finish();
  bool done() const;
  Outcome outcome() const;
  // A write or creation failure so far.
  std::error_code error() const;
  // No further bytes are written and nothing is moved; returns when the writer is idle.
  void cancel_and_wait();

 private:
  void submit_current();
  void drain();
  bool ensure_open();  // writer thread
  Outcome complete();  // writer thread

  Runtime& rt_;
  DownloadFileLayer& files_;
  std::shared_ptr<BufferPool> pool_;
  std::filesystem::path part_;
  std::filesystem::path dest_;
  std::optional<std::string> expected_md5_;
  std::function<void()> wake_;
  std::unique_ptr<Md5> md5_;
  int fd_ = -1;
  std::unique_ptr<char[]> current_;
  size_t used_ = 0;

  mutable std::mutex mu_;
  std::condition_variable idle_cv_;
  std::deque<std::pair<std::unique_ptr<char[]>, size_t>> queue_;
  bool running_ = false;
  bool finishing_ = false;
  bool done_ = false;
  bool cancelled_ = false;
  std::error_code error_;
  Outcome outcome_;
};

}  // namespace hv::pipeline
