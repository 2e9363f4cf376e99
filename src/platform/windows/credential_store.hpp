#pragma once
// The Windows Credential Manager as the credential store: one generic credential per
// (service, account) pair, its target name "<service>/<account>", its user name the account,
// its secret the UTF-8 bytes of the text, kept on this computer for this user.
#include <memory>
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"

namespace hv::platform::windows {

std::shared_ptr<CredentialStore> make_windows_credential_store();

// The target name of the generic credential of a pair.
std::wstring credential_target(std::string_view service, std::string_view account);

}  // namespace hv::platform::windows
