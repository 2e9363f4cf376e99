// The credential store on the Secret Service (libsecret): the pair (service, account) is the
// item's two lookup attributes, the secret is the token's bytes.
#include <libsecret/secret.h>

#include <mutex>

#include "platform/credential_store.hpp"

namespace hv::platform {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "net.halvane.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_error(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown credential store error";
  if (error != nullptr) g_error_free(error);
  return text;
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) override {
    std::string s(service), a(account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", s.c_str(),
                                                            "account", a.c_str(), nullptr);
    if (error != nullptr) {
      if (value != nullptr) secret_value_unref(value);
      return fail(take_error(error));
    }
    if (value == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    std::string secret(data, length);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(secret));
  }

  Result<void, std::string> write(std::string_view service, std::string_view account,
                                  std::string_view secret) override {
    std::string s(service), a(account);
    std::string label = s + " " + a;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                    nullptr, &error, "service", s.c_str(), "account", a.c_str(),
                                                    nullptr);
    secret_value_unref(value);
    if (!ok || error != nullptr) return fail(take_error(error));
    return {};
  }

  Result<bool, std::string> remove(std::string_view service, std::string_view account) override {
    std::string s(service), a(account);
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account",
                                                  a.c_str(), nullptr);
    if (error != nullptr) return fail(take_error(error));
    return removed != FALSE;
  }
};

std::mutex g_store_mu;
std::shared_ptr<CredentialStore> g_store;

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

std::shared_ptr<CredentialStore> credential_store() {
  std::lock_guard lock(g_store_mu);
  if (!g_store) g_store = make_secret_service_store();
  return g_store;
}

std::shared_ptr<CredentialStore> set_credential_store(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(g_store_mu);
  auto previous = std::move(g_store);
  g_store = std::move(store);
  return previous;
}

}  // namespace hv::platform
