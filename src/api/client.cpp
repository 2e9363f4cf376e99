/*
 * Builds API addresses, sends requests and turns what goes wrong into LauncherError values. An
 * authenticated call enters at authed_send, which reads the settings, builds the address and goes
 * through send_request; the header's parse_response then judges the answer and comes back here, to
 * rejected or body_unreadable, when it cannot give a value. An HTTP refusal is an ordinary
 * response until that point, except a 401, which authed_send handles itself.
 */
#include "api/client.hpp"

#include <cstdlib>

#include "api/text.hpp"
#include "build_config.hpp"
#include "core/app_data.hpp"
#include "core/logging/log.hpp"

namespace hv {
namespace {
constexpr std::string_view kTarget = "halvane_lib::api::client";
}

std::string api_base_url(const ApiSettings& settings) {
  // Read on every call, so a changed environment takes effect at the next request.
  if (const char* env = std::getenv("LAUNCHER_API_BASE"); env != nullptr && is_valid_utf8(env)) return env;
  // An empty LAUNCHER_API_BASE has already won by here: only an unset or invalid UTF-8 value falls
  // through to the settings.
  if (settings.api_base) return *settings.api_base;
  return std::string(build::DEFAULT_API_BASE);
}

std::string api_url(const ApiSettings& settings, std::string_view path) {
  std::string base = api_base_url(settings);
  while (!base.empty() && base.back() == '/') base.pop_back();
  base += path;
  return base;
}

LResult<HttpResponse> send_request(const HttpClient& client, const HttpRequest& request) {
  auto response = client.perform(request);
  if (!response) {
    log::warn(kTarget, "api: request failed", {log::display("error", response.error().detail)});
    return fail(LauncherError::network(std::move(response.error())));
  }
  return std::move(response).value();
}

std::string status_message(uint16_t status, std::string_view body) {
  // Tested before the body is parsed, so an error text sent with a 5xx never reaches the user.
  if (status >= 500 && status <= 599) return "Сервер недоступен, попробуйте позже";
  if (auto parsed = json::from_text<ErrorBody>(body)) {
    std::string_view trimmed = api::trim_unicode(parsed->error);
    // A blank error text falls through to the texts chosen by status.
    if (!trimmed.empty()) return std::string(trimmed);
  }
  switch (status) {
    case 401: return "Требуется вход";
    case 403: return "Нет доступа";
    case 404: return "Сервер не нашёл нужные данные";
    case 429: return "Слишком много запросов, попробуйте позже";
    default: break;
  }
  if (status >= 400 && status <= 499) return "Сервер отклонил запрос";
  return "Сервер недоступен, попробуйте позже";
}

namespace api_detail {

LauncherError body_unreadable(NetworkError error) {
  log::warn(kTarget, "api: response body unreadable", {log::display("error", error.detail)});
  return LauncherError::network(std::move(error));
}

LauncherError rejected(const HttpResponse& response) {
  // A body that could not be read counts as empty text.
  std::string text = response.body_error ? std::string()
                                         : api::decode_body_text(response.body, response.header("content-type"));
  std::string message = status_message(response.status, text);
  log::warn(kTarget, "api: request rejected",
            {log::display("status", api::status_line(response.status)), log::f("message", message)});
  return LauncherError::rejected(std::move(message));
}

LResult<HttpResponse> authed_send(const HttpClient& client, std::string_view path, const Session& session) {
  auto settings = read_api_settings();
  if (!settings) return fail(std::move(settings.error()));
  std::string url = api_url(*settings, path);
  log::info(kTarget, "api: authed GET", {log::f("url", url)});

  HttpRequest request;
  request.url = url;
  request.headers.push_back({"Authorization", "Bearer " + session.token});  // never logged
  request.stop_at_status = 401;  // a refused token ends the session; its body is never read
  auto response = send_request(client, request);
  if (!response) return fail(std::move(response.error()));

  if (response->status == 401) {
    log::warn(kTarget, "api: token rejected, ending the session", {log::f("path", path)});
    // A failed removal is only logged; the caller gets SessionExpired either way.
    if (auto ended = end_session_if_current(session); !ended)
      log::warn(kTarget, "api: could not remove the rejected token", {log::f("error", ended.error())});
    return fail(LauncherError::session_expired());
  }
  // Success here means only that an answer came: a 403 or 500 passes through too, so callers must
  // check the status.
  return response;
}

}  // namespace api_detail
}  // namespace hv
