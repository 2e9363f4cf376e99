#pragma once
// The client of the service's API: base address, request sending, answer parsing, the
// authenticated GET and the Russian texts of refusals. Nothing here retries.
#include <cstdint>
#include <string>
#include <string_view>

#include "api/http_client.hpp"
#include "auth/session.hpp"
#include "config/settings.hpp"
#include "core/error.hpp"
#include "core/json/fast_reader.hpp"
#include "core/json/record.hpp"

namespace hv {

// The JSON body the service sends with a refusal.
struct ErrorBody {
  std::string error;
};

template <>
struct json::RecordTraits<ErrorBody> {
  static constexpr std::string_view name = "ErrorBody";
  static const auto& fields() {
    static const auto f = std::make_tuple(json::field("error", &ErrorBody::error));
    return f;
  }
};

// LAUNCHER_API_BASE (when set and valid UTF-8), else settings' api_base, else the built-in base.
std::string api_base_url(const ApiSettings& settings);
// The base without its trailing slashes, then `path`.
std::string api_url(const ApiSettings& settings, std::string_view path);

// Sends the request; a failure of the client itself is logged and becomes Network.
LResult<HttpResponse> send_request(const HttpClient& client, const HttpRequest& request);

// The Russian text for a refused answer.
std::string status_message(uint16_t status, std::string_view body);

namespace api_detail {
LauncherError body_unreadable(NetworkError error);
LauncherError rejected(const HttpResponse& response);
// Steps of authed_get up to the answer: settings, address, log, GET with the bearer token,
// and the end of the session on a 401. A non-401 answer is handed back unread.
LResult<HttpResponse> authed_send(const HttpClient& client, std::string_view path, const Session& session);
}  // namespace api_detail

// A 2xx body parsed into T; any other status becomes Rejected with status_message's text.
template <class T>
LResult<T> parse_response(const HttpResponse& response) {
  if (response.status >= 200 && response.status < 300) {
    if (response.body_error) return fail(api_detail::body_unreadable(*response.body_error));
    auto parsed = json::read_text<T>(response.body);
    if (!parsed) return fail(api_detail::body_unreadable(decode_error(std::move(parsed.error()))));
    return std::move(parsed).value();
  }
  return fail(api_detail::rejected(response));
}

// GET of an API path with the session's bearer token; a 401 ends the session when it is still
// the current one and gives SessionExpired.
template <class T>
LResult<T> authed_get(const HttpClient& client, std::string_view path, const Session& session) {
  auto response = api_detail::authed_send(client, path, session);
  if (!response) return fail(std::move(response.error()));
  return parse_response<T>(*response);
}

template <class T>
LResult<T> authed_get(std::string_view path, const Session& session) {
  return authed_get<T>(http_client(), path, session);
}

}  // namespace hv
