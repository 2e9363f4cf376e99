#include "core/logging/daily_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/logging/line_format.hpp"

namespace hv::log {
namespace fs = std::filesystem;

DailyFile::DailyFile(fs::path folder, std::string prefix, size_t max_files)
    : folder_(std::move(folder)), prefix_(std::move(prefix)), max_files_(max_files) {}

DailyFile::~DailyFile() {
  if (file_ != nullptr) std::fclose(file_);
}

std::error_code DailyFile::open(std::chrono::system_clock::time_point now) {
  return open_for(utc_date(now));
}

std::error_code DailyFile::open_for(const std::string& date) {
  auto path = folder_ / (prefix_ + "." + date);
  // A link placed at the day's name is refused, not followed to whatever it names.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return {errno, std::generic_category()};
  std::FILE* f = ::fdopen(fd, "ab");
  if (f == nullptr) {
    std::error_code ec(errno, std::generic_category());
    ::close(fd);
    return ec;
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = f;
  current_date_ = date;
  prune();
  return {};
}

void DailyFile::write_line(std::chrono::system_clock::time_point time, const std::string& line) {
  auto date = utc_date(time);
  // Lines are dated by their event; only a later day starts a new file.
  if (file_ == nullptr || date > current_date_) {
    if (open_for(date) && file_ == nullptr) return;
  }
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
}

void DailyFile::flush() {
  if (file_ != nullptr) std::fflush(file_);
}

void DailyFile::prune() {
  std::vector<std::string> names;
  std::error_code ec;
  const std::string head = prefix_ + ".";
  // Stepped with an error code: a folder that fails part-way ends the listing, not the writer.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    std::error_code type_ec;
    // prefix + ".YYYY-MM-DD"
    if (name.size() == head.size() + 10 && name.compare(0, head.size(), head) == 0 &&
        it->is_regular_file(type_ec))
      names.push_back(name);
  }
  if (names.size() <= max_files_) return;
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i + max_files_ < names.size(); ++i) fs::remove(folder_ / names[i], ec);
}

}  // namespace hv::log
