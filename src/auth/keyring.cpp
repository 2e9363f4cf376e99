#include "auth/keyring.hpp"

#include "api/http_client.hpp"
#include "core/logging/log.hpp"
#include "platform/credential_store.hpp"

namespace hv {
namespace {
constexpr std::string_view kTarget = "halvane_lib::auth::keyring";
}

std::string report_credential_error(std::string error) {
  log::warn(kTarget, "keyring: operation failed", {log::display("error", error)});
  return error;
}

Result<std::optional<std::string>, std::string> load_token() {
  auto token = platform::credential_store()->read(CREDENTIAL_SERVICE, CREDENTIAL_ACCOUNT);
  if (!token) return fail(report_credential_error(std::move(token.error())));
  // A token that holds a control character (stored by a build that took one from a login answer)
  // can never be sent in a header: the player is signed out and signs in again, which replaces it.
  if (*token && has_control_character(**token)) {
    log::warn(kTarget, "keyring: stored token holds a control character, ignored");
    return std::optional<std::string>();
  }
  return std::move(token).value();
}

KeyringResult store_token(const std::string& token) {
  auto written = platform::credential_store()->write(CREDENTIAL_SERVICE, CREDENTIAL_ACCOUNT, token);
  if (!written) return fail(report_credential_error(std::move(written.error())));
  log::debug(kTarget, "auth token stored in keyring");
  return {};
}

KeyringResult clear_token() {
  auto removed = platform::credential_store()->remove(CREDENTIAL_SERVICE, CREDENTIAL_ACCOUNT);
  if (!removed) return fail(report_credential_error(std::move(removed.error())));
  if (*removed) log::debug(kTarget, "auth token cleared from keyring");
  return {};
}

}  // namespace hv
