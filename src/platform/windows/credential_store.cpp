// CredReadW, CredWriteW, CredDeleteW and CredFree on generic credentials. The absence of the
// entry (ERROR_NOT_FOUND, 1168) is an answer, not a failure.
#include "platform/windows/credential_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <mutex>

#include "platform/windows/text.hpp"

namespace hv::platform {
namespace windows {
namespace {

// Turns each call into one request to the system's credential manager and keeps no state of its
// own. Reading, writing and removing all build the target name through credential_target, so the
// same pair reaches the same entry. Callers get the store from a process-wide pointer that can be
// swapped; the mutex guards only that pointer, so calls on the store run outside it.
class WindowsCredentialStore : public CredentialStore {
 public:
  Result<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) override {
    const auto target = credential_target(service, account);
    PCREDENTIALW cred = nullptr;
    if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
      DWORD err = ::GetLastError();
      if (err == ERROR_NOT_FOUND) return std::optional<std::string>();
      return fail(error_text(err));
    }
    // The blob is counted, not null-terminated, and must be copied before it is wiped and freed.
    std::string secret(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    ::SecureZeroMemory(cred->CredentialBlob, cred->CredentialBlobSize);
    ::CredFree(cred);
    return std::optional<std::string>(std::move(secret));
  }

  Result<void, std::string> write(std::string_view service, std::string_view account,
                                  std::string_view secret) override {
    auto target = credential_target(service, account);
    auto user = to_wide(account);
    // The structure takes a writable pointer, so the secret is copied; the copy is wiped after the
    // call.
    std::string blob(secret);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.UserName = user.data();
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;  // survives restarts, does not roam
    BOOL ok = ::CredWriteW(&cred, 0);
    // Taken before the wipe, so that no later call can replace the error code.
    DWORD err = ok ? ERROR_SUCCESS : ::GetLastError();
    ::SecureZeroMemory(blob.data(), blob.size());
    if (!ok) return fail(error_text(err));
    return {};
  }

  Result<bool, std::string> remove(std::string_view service, std::string_view account) override {
    const auto target = credential_target(service, account);
    if (::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return true;
    DWORD err = ::GetLastError();
    if (err == ERROR_NOT_FOUND) return false;
    return fail(error_text(err));
  }
};

std::mutex g_store_mu;
std::shared_ptr<CredentialStore> g_store;

}  // namespace

std::wstring credential_target(std::string_view service, std::string_view account) {
  // For example, "app" and "bob" give "app/bob".
  return to_wide(service) + L"/" + to_wide(account);
}

std::shared_ptr<CredentialStore> make_windows_credential_store() { return std::make_shared<WindowsCredentialStore>(); }

}  // namespace windows

std::shared_ptr<CredentialStore> credential_store() {
  std::lock_guard lock(windows::g_store_mu);
  if (!windows::g_store) windows::g_store = windows::make_windows_credential_store();
  // Returned as a shared pointer: a caller's store stays alive even if it is swapped out
  // meanwhile.
  return windows::g_store;
}

// Returns null when no store was set or created yet; passing null makes the next
// credential_store() create the default again.
std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(windows::g_store_mu);
  auto previous = std::move(windows::g_store);
  windows::g_store = std::move(store);
  return previous;
}

}  // namespace hv::platform
