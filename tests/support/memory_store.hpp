#pragma once
// A credential store in memory: the session's token without a desktop keyring. Header-only, so
// the bench drivers can use it too.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credential_store.hpp"

namespace hv::test {

class MemoryStore : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>, std::string> read(std::string_view s, std::string_view a) override {
    std::lock_guard lk(mu_);
    auto it = entries_.find(key(s, a));
    if (it == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  Result<void, std::string> write(std::string_view s, std::string_view a, std::string_view secret) override {
    std::lock_guard lk(mu_);
    entries_[key(s, a)] = std::string(secret);
    return {};
  }
  Result<bool, std::string> remove(std::string_view s, std::string_view a) override {
    std::lock_guard lk(mu_);
    return entries_.erase(key(s, a)) > 0;
  }
  // Forgets every secret, as if the keyring had lost them.
  void clear() {
    std::lock_guard lk(mu_);
    entries_.clear();
  }

 private:
  static std::string key(std::string_view s, std::string_view a) { return std::string(s) + "\n" + std::string(a); }
  std::mutex mu_;
  std::map<std::string, std::string> entries_;
};

}  // namespace hv::test
