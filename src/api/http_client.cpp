#include "api/http_client.hpp"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "api/web_transfer.hpp"

namespace hv {
namespace {

constexpr size_t kMaxIdleHandles = 8;

struct Transfer {
  HttpResponse response;
  uint64_t max_body = MAX_ANSWER_BYTES;
  bool too_large = false;     // the body was announced or grew past max_body: the transfer stopped
  uint16_t stop_at_status = 0;
  bool follow_redirects = false;
  bool stopped = false;       // the answer's status was stop_at_status: nothing more was read
  bool headers_done = false;  // a final header block (not 1xx, not a redirect followed) has ended
  bool at_block_start = true;  // the next header line opens a block: it is a status line
  long block_status = 0;      // of the header block being read
  bool block_redirects = false;  // that block names a Location that will be followed
};

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The announced length of the body, when the header holds a plain number.
std::optional<uint64_t> announced_length(std::string_view value) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

// True when the connection's socket can be read from without waiting: bytes, or its end.
bool holds_unasked_bytes(int socket) {
  pollfd p{socket, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Only the server's own header blocks arrive here (a proxy's answer to CONNECT is suppressed),
// then the trailers of a chunked body, which are no part of the answer's headers.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (t->headers_done) return size * count;
  if (t->at_block_start) {
    // A status line, which only the first line of a block is (never a header line that merely
    // looks like one): an interim 1xx block, a redirect, or the final answer starts here.
    t->at_block_start = false;
    t->response.headers.clear();
    t->block_redirects = false;
    auto sp = line.find(' ');
    t->block_status = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    if (t->stop_at_status != 0 && t->block_status == t->stop_at_status) {
      t->stopped = true;
      return 0;  // ends the transfer here
    }
  } else if (line == "\r\n" || line == "\n") {
    t->at_block_start = true;
    if (t->block_status >= 200 && !t->block_redirects) {
      t->headers_done = true;
      // A body announced past the limit is refused before any of it is read.
      auto length = t->response.header("content-length");
      if (length && t->block_status != 204 && t->block_status != 304) {
        auto n = announced_length(*length);
        if (n && *n > t->max_body) {
          t->too_large = true;
          return 0;
        }
      }
    }
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    auto& [name, value] = t->response.headers.emplace_back(lower(trim_ows(line.substr(0, colon))),
                                                           std::string(trim_ows(line.substr(colon + 1))));
    if (name == "location" && t->follow_redirects && t->block_status >= 300 && t->block_status < 400)
      t->block_redirects = true;
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (n > t->max_body - t->response.body.size()) {
    t->too_large = true;
    return 0;  // ends the transfer here
  }
  t->response.body.append(data, n);
  return n;
}

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

}  // namespace

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : options_(std::move(options)) {
  static CurlGlobal global;
  (void)global;
}

HttpClient::~HttpClient() {
  for (const Idle& i : idle_) curl_easy_cleanup(static_cast<CURL*>(i.handle));
}

void* HttpClient::take_handle() const {
  for (;;) {
    Idle idle{};
    {
      std::lock_guard lock(pool_mu_);
      if (idle_.empty()) break;
      idle = idle_.back();
      idle_.pop_back();
    }
    // Bytes that arrived on a resting connection answer nothing that was asked (or say it has
    // closed): the next request there would take them for its answer. The handle goes, and
    // its connections with it.
    if (idle.socket >= 0 && holds_unasked_bytes(idle.socket)) {
      curl_easy_cleanup(static_cast<CURL*>(idle.handle));
      continue;
    }
    curl_easy_reset(static_cast<CURL*>(idle.handle));  // keeps the handle's open connections
    return idle.handle;
  }
  return curl_easy_init();
}

void HttpClient::give_back(void* handle, int socket) const {
  std::lock_guard lock(pool_mu_);
  if (idle_.size() < kMaxIdleHandles) {
    idle_.push_back(Idle{handle, socket});
    return;
  }
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

Result<HttpResponse, NetworkError> HttpClient::perform(const HttpRequest& request) const {
  for (const auto& h : request.headers)
    if (has_control_character(h.name) || has_control_character(h.value))
      return fail(network_error_from_curl(CURLE_BAD_FUNCTION_ARGUMENT, "header " + h.name + " holds a control character"));
  CURL* curl = static_cast<CURL*>(take_handle());
  if (curl == nullptr) return fail(network_error_from_curl(CURLE_FAILED_INIT, {}));

  Transfer t;
  t.max_body = options_.max_body_bytes;
  // Room for the largest body allowed, reserved and not touched: only the pages the body fills
  // become memory, and it never moves while it grows (appending with doublings would hold the
  // old and the new copy at once, half as much again as the body at its largest).
  t.response.body.reserve(static_cast<size_t>(t.max_body));
  t.stop_at_status = request.stop_at_status;
  t.follow_redirects = options_.follow_redirects;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const auto& h : request.headers) headers = curl_slist_append(headers, (h.name + ": " + h.value).c_str());
  // The body goes with the request at once; no waiting for a 100 Continue.
  if (request.body) headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  web_only(curl);
  if (options_.follow_redirects) follow_web_redirects(curl);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // Nothing is asked for compressed, and the body arrives as it was sent: without this, libcurl
  // inflates a Transfer-Encoding such as "gzip, chunked" that nobody asked for, and a small answer
  // on the wire becomes gigabytes in memory. The chunked framing is still taken apart.
  curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // Verbose output stays off, so no header (the Authorization one included) is ever printed.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body ? request.body->size() : 0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    }
  }

  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  // The error buffer is only ours while the transfer runs.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_socket_t socket = CURL_SOCKET_BAD;  // of a connection kept open, else none
  long version = CURL_HTTP_VERSION_NONE;
  curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket);
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  bool http1 = version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1;
  give_back(curl, http1 && socket != CURL_SOCKET_BAD ? static_cast<int>(socket) : -1);
  if (t.too_large) t.response.body.clear();
  t.response.body.shrink_to_fit();  // gives back the room the body did not take

  if (t.stopped) {
    t.response.status = t.stop_at_status;
    return std::move(t.response);
  }
  if (t.too_large) {
    t.response.status = static_cast<uint16_t>(std::clamp<long>(status, 0, 65535));
    t.response.body_error = decode_error("the answer is longer than " + std::to_string(t.max_body) + " bytes");
    return std::move(t.response);
  }
  // The status is the final answer's alone; without one there is no answer at all.
  if (rc == CURLE_OK && status <= 0) rc = CURLE_WEIRD_SERVER_REPLY;
  if (rc != CURLE_OK) {
    NetworkError err = network_error_from_curl(rc, errbuf);
    if (!t.headers_done || status <= 0) return fail(std::move(err));
    // The answer itself arrived; only its body failed.
    t.response.body_error = std::move(err);
  }
  t.response.status = static_cast<uint16_t>(std::clamp<long>(status, 0, 65535));
  return std::move(t.response);
}

HttpClient& http_client() {
  // Built once, whichever task asks first; kept until the process ends.
  static HttpClient* client = new HttpClient();
  return *client;
}

}  // namespace hv
