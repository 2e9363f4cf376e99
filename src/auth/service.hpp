#pragma once
// Sign-in, session check, sign-out and the cached profile: the bodies of the login,
// check_auth, logout and get_current_user commands.
#include <optional>
#include <string>

#include "auth/user.hpp"
#include "core/error.hpp"
#include "core/json/record.hpp"

namespace hv {

struct LoginRequest {
  std::string nickname;
  std::string password;
  std::optional<std::string> code;   // written only when given
  std::optional<bool> use_backup;    // written (as true) only when asked for
};

struct LoginResponse {
  std::optional<std::string> token;
  bool requires_two_factor = false;
};

struct LoginResult {
  bool success = false;
  bool requires_two_factor = false;
};

namespace json {
// The token goes into a header of every later request: one holding a control character (a line
// break would start a header of its own) makes the answer unreadable.
bool read_token(const Json& v, std::optional<std::string>& out, Reader& r);

template <>
struct RecordTraits<LoginRequest> {
  static constexpr std::string_view name = "LoginRequest";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("nickname", &LoginRequest::nickname),
                                          field("password", &LoginRequest::password),
                                          field("code", &LoginRequest::code).omit_when_none(),
                                          field("useBackup", &LoginRequest::use_backup).omit_when_none());
    return f;
  }
};
template <>
struct RecordTraits<LoginResponse> {
  static constexpr std::string_view name = "LoginResponse";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("token", &LoginResponse::token).read_with(&read_token),
                                          field("requiresTwoFactor", &LoginResponse::requires_two_factor).or_empty());
    return f;
  }
};
template <>
struct RecordTraits<LoginResult> {
  static constexpr std::string_view name = "LoginResult";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("success", &LoginResult::success),
                                          field("requiresTwoFactor", &LoginResult::requires_two_factor));
    return f;
  }
};
}  // namespace json

// login: signs in with the site account; a second factor is asked for by the answer.
LResult<LoginResult> login_command(const std::string& nickname, const std::string& password,
                                   const std::optional<std::string>& code, bool use_backup);
// check_auth: true when the stored token is good and its profile is now cached.
LResult<bool> check_auth_command();
// logout: ends the session whatever the service thinks of the token.
LResult<void> logout_command();
// get_current_user: the cached profile as a User object, or null.
json::Json get_current_user();

// Ends the session (sign_out of the session operations) and logs the sign-out.
LResult<void> sign_out();

}  // namespace hv
