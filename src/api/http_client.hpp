#pragma once
// The shared HTTP client of the service's API: libcurl easy handles kept in a pool, so that
// connections are reused across requests while each transfer owns its handle.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"

namespace hv {

inline constexpr std::string_view API_USER_AGENT = "halvane-launcher/2.2.0";

// The most bytes of one answer's body that a client reads into memory, counted as they arrive
// after the transfer framing is taken apart. The largest real answer (a list of 100 000 files)
// is some 9 MB.
inline constexpr uint64_t MAX_ANSWER_BYTES = 64u << 20;

// Headers are sent and never written anywhere else: the client has no verbose or trace
// output, so the bearer token cannot reach a diagnostic.
struct HttpHeader {
  std::string name;
  std::string value;
};

// True when the text holds a byte below 0x20 or 0x7F (DEL). No header is sent with one: a line
// break in a value would end the header there and start another one.
bool has_control_character(std::string_view text);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
  // An answer with this status (when not 0) is taken from its status line alone: the transfer
  // stops there, so a slow body cannot hold the caller up. Its headers and body stay empty.
  uint16_t stop_at_status = 0;
};

struct HttpResponse {
  uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  // Set when the status and headers arrived but the body could not be read whole.
  std::optional<NetworkError> body_error;

  std::optional<std::string> header(std::string_view lower_name) const;
};

class HttpClient {
 public:
  struct Options {
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{30'000};  // from sending until the body is read
    std::string user_agent{API_USER_AGENT};
    bool follow_redirects = false;  // up to MAX_REDIRECTS, to http and https addresses only
    // A body announced or grown past this is not read on: the answer arrives with a body_error
    // (a decoding error, as for any body that is no answer of the service).
    uint64_t max_body_bytes = MAX_ANSWER_BYTES;
  };

  HttpClient();
  explicit HttpClient(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and reads the answer; safe to call from many threads at once.
  Result<HttpResponse, NetworkError> perform(const HttpRequest& request) const;

  const Options& options() const { return options_; }

 private:
  // A handle at rest with its kept-alive connection; `socket` is that connection's when it
  // carried HTTP/1 (an answer there is told from the next one only by its order), else -1.
  struct Idle {
    void* handle;  // CURL*
    int socket;
  };
  void* take_handle() const;
  void give_back(void* handle, int socket) const;

  Options options_;
  mutable std::mutex pool_mu_;
  mutable std::vector<Idle> idle_;
};

// The one client of the process, built on first use.
HttpClient& http_client();

}  // namespace hv
