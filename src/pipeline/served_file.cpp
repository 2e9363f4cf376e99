/*
 * Settles what size and MD5 one attempt's body is checked against: served_md5 reads the MD5 from
 * the ETag, and expect_from_response weighs it and the content length against the task.
 */
#include "pipeline/served_file.hpp"

#include "core/logging/log.hpp"
#include "pipeline/paths.hpp"

namespace hv::pipeline {
namespace {
constexpr std::string_view kTarget = "halvane_lib::pipeline::file_downloader";
}  // namespace

std::optional<std::string> served_md5(std::string_view v) {
  for (char c : v)
    if (!((c >= 0x20 && c < 0x7F) || c == '\t')) return std::nullopt;
  // An empty value or one of quotes alone ends here with none.
  size_t b = v.find_first_not_of('"');
  if (b == std::string_view::npos) return std::nullopt;
  size_t e = v.find_last_not_of('"');
  return normalize_md5(v.substr(b, e - b + 1));
}

Expectation expect_from_response(const DownloadTask& t, std::optional<uint64_t> content_length,
                                 std::optional<std::string> served) {
  Expectation out;
  // A length missing on either side is no difference.
  bool size_differs = t.size && content_length && *t.size != *content_length;
  out.size = content_length ? content_length : (!served ? t.size : std::nullopt);
  if (size_differs || (served && t.md5 && *served != *t.md5)) {
    auto opt = [](const std::optional<uint64_t>& v) { return v ? std::to_string(*v) : std::string("none"); };
    log::warn(kTarget, "file_downloader: manifest differs from served file, trusting the response",
              {log::f("file", t.path), log::display("manifest_size", opt(t.size)),
               log::display("content_length", opt(content_length))});
  }
  // List size 100, content length 120, no served MD5: 120 is expected and the list's MD5 is
  // dropped.
  if (served) out.md5 = std::move(served);
  else if (!size_differs) out.md5 = t.md5;
  return out;
}

}  // namespace hv::pipeline
