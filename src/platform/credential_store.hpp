#pragma once
// The operating system's credential store: one secret per (service, account) pair.
// Production code uses the desktop keyring; a test may install a store of its own.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace hv::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored secret; none when no entry exists. Errors are the store's own text.
  virtual Result<std::optional<std::string>, std::string> read(std::string_view service,
                                                                std::string_view account) = 0;
  // Creates or replaces the entry.
  virtual Result<void, std::string> write(std::string_view service, std::string_view account,
                                          std::string_view secret) = 0;
  // Deletes the entry; true when one existed.
  virtual Result<bool, std::string> remove(std::string_view service, std::string_view account) = 0;
};

// The Secret Service (libsecret) store of the desktop session.
std::shared_ptr<CredentialStore> make_secret_service_store();

// The store in use: the Secret Service one unless replaced.
std::shared_ptr<CredentialStore> credential_store();
// Replaces the store in use (nullptr restores the default); returns the previous one.
std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace hv::platform
