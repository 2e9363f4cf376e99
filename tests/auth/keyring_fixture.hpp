#pragma once
// The real Secret Service store behind a wrapper that can refuse operations on demand, so
// the credential-store failure paths run for real. Each test process keeps its entries under
// a service name of its own, so that suites running in parallel do not share the sign-in
// entry; it is emptied on entry and on exit.
#include <atomic>
#include <memory>
#include <string>

#include <unistd.h>

#include "auth/keyring.hpp"
#include "platform/credential_store.hpp"

namespace hv::test {

class RefusingStore final : public platform::CredentialStore {
 public:
  explicit RefusingStore(std::shared_ptr<platform::CredentialStore> inner) : inner_(std::move(inner)) {}

  // The service name under which this process's entries really live.
  static std::string own(std::string_view service) {
    return std::string(service) + "#test-" + std::to_string(getpid());
  }

  Result<std::optional<std::string>, std::string> read(std::string_view s, std::string_view a) override {
    ++reads;
    if (refuse_reads) return fail(std::string("refused by test: read"));
    return inner_->read(own(s), a);
  }
  Result<void, std::string> write(std::string_view s, std::string_view a, std::string_view secret) override {
    if (refuse_writes) return fail(std::string("refused by test: write"));
    return inner_->write(own(s), a, secret);
  }
  Result<bool, std::string> remove(std::string_view s, std::string_view a) override {
    if (refuse_removes) return fail(std::string("refused by test: remove"));
    return inner_->remove(own(s), a);
  }

  // The entry as the real store holds it, bypassing the refusals.
  std::optional<std::string> stored() {
    auto r = inner_->read(own(CREDENTIAL_SERVICE), CREDENTIAL_ACCOUNT);
    return r ? *r : std::nullopt;
  }
  void put(const std::string& token) { (void)inner_->write(own(CREDENTIAL_SERVICE), CREDENTIAL_ACCOUNT, token); }
  void wipe() { (void)inner_->remove(own(CREDENTIAL_SERVICE), CREDENTIAL_ACCOUNT); }

  std::atomic<bool> refuse_reads{false};
  std::atomic<bool> refuse_writes{false};
  std::atomic<bool> refuse_removes{false};
  std::atomic<int> reads{0};  // every read asked of the store, refused ones included

 private:
  std::shared_ptr<platform::CredentialStore> inner_;
};

class KeyringSandbox {
 public:
  KeyringSandbox() : store(std::make_shared<RefusingStore>(platform::make_secret_service_store())) {
    store->wipe();
    previous_ = platform::set_credential_store(store);
  }
  ~KeyringSandbox() {
    store->wipe();
    platform::set_credential_store(previous_);
  }
  KeyringSandbox(const KeyringSandbox&) = delete;
  KeyringSandbox& operator=(const KeyringSandbox&) = delete;

  std::shared_ptr<RefusingStore> store;

 private:
  std::shared_ptr<platform::CredentialStore> previous_;
};

}  // namespace hv::test
