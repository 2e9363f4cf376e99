#include "pipeline/part_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace hv {

std::error_code DownloadFileLayer::write(int fd, const char* data, size_t size) {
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
const EVP_MD* md5_algorithm() {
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

PartFile::PartFile(DownloadFileLayer& files, std::unique_ptr<char[]> buffer)
    : files_(files), buf_(std::move(buffer)) {}

PartFile::~PartFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::error_code PartFile::open(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return ec;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return {errno, std::generic_category()};
  used_ = 0;
  return {};
}

std::error_code PartFile::flush() {
  if (used_ == 0) return {};
  auto ec = files_.write(fd_, buf_.get(), used_);
  used_ = 0;
  return ec;
}

std::error_code PartFile::write(const char* data, size_t size) {
  if (used_ + size > WRITE_BUFFER_BYTES) {
    if (auto ec = flush()) return ec;
  }
  if (size >= WRITE_BUFFER_BYTES) return files_.write(fd_, data, size);
  std::memcpy(buf_.get() + used_, data, size);
  used_ += size;
  return {};
}

std::error_code PartFile::finish() {
  auto ec = flush();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && !ec) ec = {errno, std::generic_category()};
  return ec;
}

}  // namespace hv::pipeline
