#pragma once
// Why one attempt at a file failed, in the Russian words the player sees inside the final error,
// and whether another attempt can mend it; also the texts of a whole call's failure.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace hv {

// The outcome of one failed attempt.
struct AttemptError {
  std::string message;
  bool retryable = false;
};

// The attempt failure of a file-system error: not retried for the kinds that another try cannot
// mend (permission, not a folder, a folder, read-only, full, quota, bad name).
AttemptError disk_error(const std::error_code& ec);

namespace pipeline {

// A transport failure of the request or of the body (`curl_code` a CURLcode); logs the client's
// error text, or curl's own when `detail` is empty.
AttemptError network_error(std::string_view file, int curl_code, std::string detail);

// A status outside 200-299; retried for 408, 429 and 5xx.
AttemptError status_error(long status);

AttemptError incomplete_error(uint64_t received, uint64_t expected);

AttemptError digest_error();

// A destination another program holds: worth a short wait before the next try.
bool locked_or_busy(const std::error_code& ec);

// The call's failure when the downloader's client cannot be built.
std::string client_error_text(std::string_view detail);

// The call's failure when a file ran out of attempts or failed for good.
std::string giving_up_text(std::string_view file, std::string_view message);

}  // namespace pipeline
}  // namespace hv
