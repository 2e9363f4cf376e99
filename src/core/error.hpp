#pragma once
// LauncherError: the error of the services behind the page's commands. Its display text is the
// Russian message the user sees; its diagnostic form goes into log fields.
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace hv {

// What went wrong with a request that produced no usable answer.
struct NetworkError {
  enum class Kind { Timeout, Decode, Transport };
  Kind kind = Kind::Transport;
  std::string detail;  // the client's own description, for logs only
};

class LauncherError {
 public:
  enum class Kind { Network, Io, Json, Keyring, SignedOut, SessionExpired, Rejected, Other };

  static LauncherError network(NetworkError e);
  static LauncherError io(std::error_code ec, std::string context = {});
  static LauncherError json(std::string reason);
  static LauncherError keyring(std::string reason);
  static LauncherError signed_out();
  static LauncherError session_expired();
  static LauncherError rejected(std::string message);
  static LauncherError other(std::string message);

  Kind kind() const { return kind_; }

  std::string display() const;      // Russian text for the user
  std::string diagnostic() const;   // variant name and payload, for log fields
  nlohmann::json to_json() const;   // a JSON string holding display()

 private:
  LauncherError(Kind k, std::string payload) : kind_(k), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
  NetworkError network_{};
};

template <class T>
using LResult = Result<T, LauncherError>;

// Classifies a libcurl result code; `detail` is the error buffer or curl_easy_strerror text.
NetworkError network_error_from_curl(int curl_code, std::string detail);
// The decoding error raised when a 2xx body does not parse into the expected record.
NetworkError decode_error(std::string reason);

}  // namespace hv
