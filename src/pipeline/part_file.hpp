#pragma once
// The partial file of one download attempt: created beside its destination, written through a
// fixed buffer, hashed while the bytes stream in.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include <openssl/evp.h>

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

class PartFile {
 public:
  PartFile(DownloadFileLayer& files, std::unique_ptr<char[]> buffer);
  ~PartFile();  // closes without flushing what is buffered
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Creates the folder and the file, truncating earlier content.
  std::error_code open(const std::filesystem::path& path);
  std::error_code write(const char* data, size_t size);
  // Writes out the buffer and closes the file (no fsync: the game files are not worth one each).
  std::error_code finish();
  // Gives the buffer back for the next attempt.
  std::unique_ptr<char[]> release_buffer() { return std::move(buf_); }

 private:
  std::error_code flush();
  DownloadFileLayer& files_;
  std::unique_ptr<char[]> buf_;
  size_t used_ = 0;
  int fd_ = -1;
};

}  // namespace hv::pipeline
