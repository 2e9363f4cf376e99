/*
 * Carries out the account commands by joining the API calls to the session operations. A login
 * posts the credentials, begins a session with the returned token, and counts as done only once
 * the profile has been fetched with that session and cached. The session check repeats the fetch
 * and cache steps for the token already held. Each step after a network call names the session it
 * worked for, so a result that arrives after the session has changed is not applied to the new
 * one.
 */
#include "auth/service.hpp"

#include "api/client.hpp"
#include "auth/session.hpp"
#include "config/settings.hpp"
#include "core/logging/log.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::auth::service";
constexpr std::string_view kLoginPath = "/api/launcher/login";
constexpr std::string_view kMePath = "/api/launcher/me";

}  // namespace

namespace json {
bool read_token(const Json& v, std::optional<std::string>& out, Reader& r) {
  // The usual optional-string reading comes first, so an absent value passes through as none and
  // only a real token is examined.
  if (!Codec<std::optional<std::string>>::read(v, out, r)) return false;
  if (out && has_control_character(*out))
    return r.fail("invalid value: string, expected a token without control characters");
  return true;
}
}  // namespace json

LResult<LoginResult> login_command(const std::string& nickname, const std::string& password,
                                   const std::optional<std::string>& code, bool use_backup) {
  auto settings = read_api_settings();
  if (!settings) return fail(std::move(settings.error()));
  std::string url = api_url(*settings, kLoginPath);
  // The password is never logged.
  log::info(kTarget, "auth: login request",
            {log::f("url", url), log::f("nickname", nickname), log::f("has_code", code.has_value())});

  // A false use_backup becomes none rather than false, which keeps the field out of the JSON
  // altogether.
  LoginRequest body{nickname, password, code, use_backup ? std::optional<bool>(true) : std::nullopt};
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = json::dump_compact(json::to_json(body));
  auto response = send_request(http_client(), request);
  if (!response) return fail(std::move(response.error()));

  auto answer = parse_response<LoginResponse>(*response);
  // Tested before the token, and returns before any session is begun.
  if (!answer) return fail(std::move(answer.error()));
  // A token sent together with a second-factor request is not a sign-in.
  if (answer->requires_two_factor) return LoginResult{false, true};
  if (!answer->token || answer->token->empty())
    return fail(LauncherError::other("Сервер не завершил вход, попробуйте ещё раз"));

  // From here on a session exists, so the failures below must not return directly: they set
  // `failure` and go through the clean-up at the end.
  auto session = begin_session(*answer->token);
  if (!session) return fail(std::move(session.error()));

  auto user = authed_get<User>(kMePath, *session);
  // Filled on every path that does not return success, which is what makes the dereference at the
  // end valid.
  std::optional<LauncherError> failure;
  if (user) {
    if (cache_profile_if_current(*session, std::move(*user))) return LoginResult{true, false};
    failure = LauncherError::other("Вход прервался, попробуйте ещё раз");
  } else if (user.error().kind() == LauncherError::Kind::SessionExpired) {
    // An expired session is reworded as a failed login, since the player was only just signing in.
    failure = LauncherError::other("Сервер не принял вход, попробуйте ещё раз");
  } else {
    failure = std::move(user.error());
  }
  // A token that did not lead to a signed-in state is removed again, unless the session moved on.
  if (auto ended = end_session_if_current(*session); !ended)
    log::warn(kTarget, "auth: could not remove the token after a failed login", {log::f("error", ended.error())});
  return fail(std::move(*failure));
}

LResult<bool> check_auth_command() {
  auto current = current_session();
  if (!current) return fail(std::move(current.error()));
  if (!current->token) {
    // The read just made stands: the token is read once per check.
    forget_profile_if_still_signed_out(current->generation);
    return false;
  }
  Session session = current->session();
  auto user = authed_get<User>(kMePath, session);
  if (!user) {
    // A refused token is an ordinary "not signed in"; other failures, such as a lost connection,
    // stay errors because they say nothing about the token.
    if (user.error().kind() == LauncherError::Kind::SessionExpired) return false;
    return fail(std::move(user.error()));
  }
  // False when the session changed during the request, even though the profile itself arrived.
  return cache_profile_if_current(session, std::move(*user));
}

LResult<void> sign_out() {
  auto ended = end_session();
  if (!ended) return ended;  // the store's warning has been logged already
  log::info(kTarget, "auth: logged out");
  return {};
}

LResult<void> logout_command() { return sign_out(); }

json::Json get_current_user() {
  auto profile = cached_profile();
  return profile ? json::to_json(*profile) : json::Json(nullptr);
}

}  // namespace hv
