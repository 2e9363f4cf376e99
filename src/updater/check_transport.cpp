/*
 * Builds the address of a service request, performs one blocking GET with its own libcurl handle,
 * and turns a refused status into a text for the user. A transfer that fails before any status is
 * an error, while one that breaks later still yields an `Answer`. Callers therefore look at
 * `body_error` before relying on `body`.
 */
#include "updater/check_transport.hpp"

#include <cstdlib>

#include <curl/curl.h>
#include <fmt/format.h>

#include "build_config.hpp"
#include "core/app_data.hpp"
#include "core/json/record.hpp"
#include "core/logging/log.hpp"
#include "updater/trim.hpp"

namespace hv::updater {
namespace {

constexpr std::string_view kApiTarget = "halvane_lib::api::client";

// libcurl may call this many times for one body, so each piece is appended. Returning any other
// count would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

// The environment variable wins over the settings, and those win over the built-in default.
// Trailing slashes are dropped and none is added, so `path` must start with one: "host//" and "/x"
// give "host/x".
std::string update_check_url(const ApiSettings& settings, const std::string& path) {
  std::string base(build::DEFAULT_API_BASE);
  if (const char* env = std::getenv("LAUNCHER_API_BASE"); env != nullptr && is_valid_utf8(env))
    base = env;
  else if (settings.api_base)
    base = *settings.api_base;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

LResult<Answer> anonymous_get(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return fail(LauncherError::network(NetworkError{NetworkError::Kind::Transport, "curl_easy_init failed"}));
  Answer answer;
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string agent = fmt::format("halvane-launcher/{}", LAUNCHER_VERSION);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  // Bounds the whole transfer, body included, not just the wait for the first byte.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    NetworkError err = network_error_from_curl(rc, errbuf);
    // Status 0 means no response arrived. With a status, the failure hit the body, so the answer
    // is kept with its partial text and the error beside it.
    if (answer.status == 0) {
      log::warn(kApiTarget, "api: request failed", {log::display("error", err.detail)});
      return fail(LauncherError::network(std::move(err)));
    }
    answer.body_error = std::move(err);
  }
  return answer;
}

std::string rejected_message(uint16_t status, const std::string& body) {
  // Tested before the body is parsed, so a 503 gets this text even when its JSON carries an
  // "error".
  if (status >= 500 && status <= 599) return "Сервер недоступен, попробуйте позже";
  if (auto parsed = json::parse_strict(body); parsed && parsed->value.is_object()) {
    auto it = parsed->value.find("error");
    if (it != parsed->value.end() && it->is_string()) {
      auto text = std::string(trim_white_space(it->get<std::string>()));
      if (!text.empty()) return text;
    }
  }
  switch (status) {
    case 401: return "Требуется вход";
    case 403: return "Нет доступа";
    case 404: return "Сервер не нашёл нужные данные";
    case 429: return "Слишком много запросов, попробуйте позже";
    default: break;
  }
  if (status >= 400 && status <= 499) return "Сервер отклонил запрос";
  // Reached by statuses outside 400 to 599, such as 304.
  return "Сервер недоступен, попробуйте позже";
}

}  // namespace hv::updater
