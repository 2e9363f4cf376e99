#pragma once
// What one attempt expects of the body, from the task and the response's headers: the response
// is trusted over the list (its length, and the MD5 its ETag carries), and a list that differs
// from it is logged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/file_downloader.hpp"

namespace hv::pipeline {

// The served MD5 of an ETag value: visible ASCII, quotes stripped, exactly 32 hex digits, in
// lower case. A weak tag (W/"...") never qualifies.
std::optional<std::string> served_md5(std::string_view etag);

struct Expectation {
  std::optional<uint64_t> size;
  std::optional<std::string> md5;
};

// The expected length is the content length, else the list's size unless an MD5 is served; the
// expected MD5 is the served one, else the list's unless the two lengths differ.
Expectation expect_from_response(const DownloadTask& task, std::optional<uint64_t> content_length,
                                 std::optional<std::string> served);

}  // namespace hv::pipeline
