/*
 * Builds launcher errors and renders them in two ways. Each error has a kind and a payload text:
 * display turns most kinds into a fixed sentence for the user, while diagnostic keeps the
 * technical payload. libcurl results are first sorted by network_error_from_curl into a
 * NetworkError, which LauncherError::network then wraps.
 */
#include "core/error.hpp"
#include "core/error_text.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

namespace hv {

LauncherError LauncherError::network(NetworkError e) {
  // The detail is copied into the payload before the next line moves the whole NetworkError away;
  // swapping the two would leave the payload unspecified.
  LauncherError err(Kind::Network, e.detail);
  err.network_ = std::move(e);
  return err;
}

LauncherError LauncherError::io(std::error_code ec, std::string context) {
  // A context is put in front of the system's text as "context: text"; without one there is no
  // stray colon. Only diagnostic shows this text.
  std::string text = context.empty() ? error_text(ec) : fmt::format("{}: {}", context, error_text(ec));
  return {Kind::Io, std::move(text)};
}

LauncherError LauncherError::json(std::string reason) { return {Kind::Json, std::move(reason)}; }
LauncherError LauncherError::keyring(std::string reason) { return {Kind::Keyring, std::move(reason)}; }
LauncherError LauncherError::signed_out() { return {Kind::SignedOut, {}}; }
LauncherError LauncherError::session_expired() { return {Kind::SessionExpired, {}}; }
LauncherError LauncherError::rejected(std::string message) { return {Kind::Rejected, std::move(message)}; }
LauncherError LauncherError::other(std::string message) { return {Kind::Other, std::move(message)}; }

std::string LauncherError::display() const {
  switch (kind_) {
    case Kind::Network:
      switch (network_.kind) {
        case NetworkError::Kind::Timeout: return "Сервер не отвечает, попробуйте позже";
        case NetworkError::Kind::Decode: return "Сервер прислал непонятный ответ, попробуйте позже";
        case NetworkError::Kind::Transport: return "Сервер недоступен, попробуйте позже";
      }
      // Reached only if the network kind holds none of the three values; the payload is then
      // returned below.
      break;
    case Kind::Io: return "Не удалось прочитать или записать файл";
    case Kind::Json: return "Не удалось разобрать данные";
    case Kind::Keyring: return "Нет доступа к хранилищу паролей системы";
    case Kind::SignedOut: return "Войдите в аккаунт";
    case Kind::SessionExpired: return "Сессия истекла, войдите заново";
    case Kind::Rejected:
    // These two kinds show their message word for word, so whoever creates them must supply text
    // fit for the user.
    case Kind::Other: return payload_;
  }
  return payload_;
}

std::string LauncherError::diagnostic() const {
  switch (kind_) {
    case Kind::Network: {
      const char* what = network_.kind == NetworkError::Kind::Timeout  ? "timeout"
                         : network_.kind == NetworkError::Kind::Decode ? "decode"
                                                                        : "transport";
      return fmt::format("Network({}: {})", what, payload_);
    }
    case Kind::Io: return fmt::format("Io({})", payload_);
    case Kind::Json: return fmt::format("Json({})", payload_);
    case Kind::Keyring: return fmt::format("Keyring({})", payload_);
    case Kind::SignedOut: return "SignedOut";
    case Kind::SessionExpired: return "SessionExpired";
    // The {:?} format quotes and escapes the message, so a line break inside it appears as \n and
    // the diagnostic stays on one line.
    case Kind::Rejected: return fmt::format("Rejected({:?})", payload_);
    case Kind::Other: return fmt::format("Other({:?})", payload_);
  }
  return payload_;
}

// Serialises as a plain string holding the display text, so for the kinds with a fixed sentence
// the technical detail is not passed on.
nlohmann::json LauncherError::to_json() const { return display(); }

NetworkError network_error_from_curl(int curl_code, std::string detail) {
  // An empty detail falls back to libcurl's general description of the code, so the diagnostic
  // still says something.
  if (detail.empty()) detail = curl_easy_strerror(static_cast<CURLcode>(curl_code));
  NetworkError e;
  e.detail = locale_text_to_utf8(std::move(detail));  // the buffer may hold strerror's words
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OPERATION_TIMEDOUT: e.kind = NetworkError::Kind::Timeout; break;
    case CURLE_BAD_CONTENT_ENCODING: e.kind = NetworkError::Kind::Decode; break;
    // Other codes count as transport failures, for example CURLE_COULDNT_CONNECT, which the user
    // sees as the server being unavailable.
    default: e.kind = NetworkError::Kind::Transport; break;
  }
  return e;
}

// Gives the same kind as a bad content encoding, so both reach the user as the same sentence and
// differ only in the diagnostic.
NetworkError decode_error(std::string reason) {
  return NetworkError{NetworkError::Kind::Decode, std::move(reason)};
}

}  // namespace hv
