/*
 * Translates failures of a download attempt into a Russian message for the user and a flag saying
 * whether another attempt makes sense. Each source of failure has its own builder: disk, transfer,
 * HTTP status, length and checksum. Only network_error also logs, because its message drops the
 * technical detail. The last two functions wrap a finished text into a longer sentence.
 */
#include "pipeline/attempt_errors.hpp"

#include <cerrno>

#include <curl/curl.h>
#include <fmt/format.h>

#include "core/error_text.hpp"
#include "core/logging/log.hpp"

namespace hv {

AttemptError disk_error(const std::error_code& ec) {
  bool retry = true;
  // Error values are compared with errno constants only in these two categories, since the same
  // number means something else in another one. Errors of other categories stay retryable.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    switch (ec.value()) {
      case EACCES:
      case EPERM:
      case ENOTDIR:
      case EISDIR:
      case EROFS:
      case ENOSPC:
      case EDQUOT:
      // These conditions, such as missing rights, a full disk or a read-only file system, would
      // normally meet the next attempt unchanged, so it is not made.
      case ENAMETOOLONG: retry = false; break;
      default: break;
    }
  }
  return {fmt::format("ошибка записи на диск: {}", error_text(ec)), retry};
}

namespace pipeline {
namespace {
constexpr std::string_view kTarget = "halvane_lib::pipeline::file_downloader";
}  // namespace

AttemptError network_error(std::string_view file, int curl_code, std::string detail) {
  auto code = static_cast<CURLcode>(curl_code);
  // An empty detail falls back to libcurl's general description of the code, so the log line still
  // names a cause.
  if (detail.empty()) detail = curl_easy_strerror(code);
  detail = locale_text_to_utf8(std::move(detail));  // the buffer may hold strerror's words
  log::warn(kTarget, "file_downloader: network error", {log::f("file", file), log::f("error", detail)});
  switch (code) {
    case CURLE_URL_MALFORMAT:
    // The address would be just as unusable next time, which makes this the only transfer failure
    // without a retry.
    case CURLE_UNSUPPORTED_PROTOCOL: return {"неверный адрес файла", false};
    case CURLE_OPERATION_TIMEDOUT: return {"сервер долго не отвечает", true};
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
    // A connection whose TLS handshake or certificate check failed was never established.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED: return {"нет соединения с сервером", true};
    default: return {"соединение прервалось", true};
  }
}

AttemptError status_error(long status) {
  // Timeouts (408), rate limits (429) and server errors may pass, so 503 is retried; 404 is final.
  bool retry = status == 408 || status == 429 || (status >= 500 && status <= 599);
  return {fmt::format("сервер ответил кодом {}", status), retry};
}

AttemptError incomplete_error(uint64_t received, uint64_t expected) {
  return {fmt::format("файл пришёл не полностью: {} байт вместо {}", received, expected), true};
}

AttemptError digest_error() { return {"контрольная сумма не совпала", true}; }

bool locked_or_busy(const std::error_code& ec) {
  // As in disk_error, foreign categories are ruled out before the number is read. EACCES and EPERM
  // count as a possible lock here, although disk_error treats them as final.
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return false;
  int e = ec.value();
  return e == EACCES || e == EPERM || e == EBUSY || e == ETXTBSY || e == EAGAIN;
}

std::string client_error_text(std::string_view detail) {
  return fmt::format("Ошибка создания HTTP клиента: {}", detail);
}

std::string giving_up_text(std::string_view file, std::string_view message) {
  return fmt::format("Не удалось скачать файл {}: {}", file, message);
}

}  // namespace pipeline
}  // namespace hv
