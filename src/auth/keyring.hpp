#pragma once
// The sign-in token in the credential store: one entry named by (service, account).
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace hv {

inline constexpr std::string_view CREDENTIAL_SERVICE = "halvane-launcher";
inline constexpr std::string_view CREDENTIAL_ACCOUNT = "auth-token";

// Errors are the store's own text; callers turn them into LauncherError::keyring.
using KeyringResult = Result<void, std::string>;

// The stored token; none when the store holds no entry.
Result<std::optional<std::string>, std::string> load_token();
KeyringResult store_token(const std::string& token);
// A missing entry counts as success.
KeyringResult clear_token();
// Logs a store failure once and hands it on unchanged.
std::string report_credential_error(std::string error);

}  // namespace hv
