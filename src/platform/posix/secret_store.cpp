// The credential store on the Secret Service (libsecret): the pair (service, account) is the
// item's two lookup attributes, the secret is the token's bytes.
#define SECRET_API_SUBJECT_TO_CHANGE  // the item-path calls with which a read is made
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

// A remote error's text without its D-Bus error name.
std::string take_remote_error(GError* error) {
  if (error != nullptr) g_dbus_error_strip_remote_error(error);
  return take_error(error);
}

// The item that holds the secret of these attributes: an unlocked one first, else a locked one
// once it is unlocked (the service may ask the user), as a lookup of libsecret does. Empty when
// there is none.
Result<std::string, std::string> find_item(SecretService* service, GHashTable* attributes) {
  GError* error = nullptr;
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  if (!secret_service_search_for_dbus_paths_sync(service, schema(), attributes, nullptr, &unlocked, &locked, &error))
    return fail(take_remote_error(error));
  std::string path;
  if (unlocked != nullptr && unlocked[0] != nullptr) {
    path = unlocked[0];
  } else if (locked != nullptr && locked[0] != nullptr) {
    const gchar* paths[] = {locked[0], nullptr};
    gchar** now_unlocked = nullptr;
    secret_service_unlock_dbus_paths_sync(service, paths, nullptr, &now_unlocked, &error);
    if (error == nullptr && now_unlocked != nullptr && now_unlocked[0] != nullptr) path = now_unlocked[0];
    g_strfreev(now_unlocked);
  }
  g_strfreev(unlocked);
  g_strfreev(locked);
  if (error != nullptr) return fail(take_remote_error(error));
  return path;
}

// The item's secret, asked for with the service's GetSecrets and decoded by libsecret. The
// lookups of libsecret 0.20.5 (secret_password_lookup, secret_service_get_secret_for_dbus_path
// and the rest) never release GetSecrets' reply once they have decoded it: about 1.3 KB held for
// every read of the token, which the launcher makes every minute for as long as it runs.
Result<std::optional<std::string>, std::string> item_secret(SecretService* service, const std::string& path) {
  GError* error = nullptr;
  if (!secret_service_ensure_session_sync(service, nullptr, &error)) return fail(take_remote_error(error));
  const gchar* paths[] = {path.c_str(), nullptr};
  GVariant* reply = g_dbus_proxy_call_sync(
      G_DBUS_PROXY(service), "GetSecrets", g_variant_new("(^aoo)", paths, secret_service_get_session_dbus_path(service)),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) return fail(take_remote_error(error));
  GVariant* secrets = g_variant_get_child_value(reply, 0);
  GVariant* encoded = g_variant_lookup_value(secrets, path.c_str(), G_VARIANT_TYPE("(oayays)"));
  SecretValue* value = encoded != nullptr ? secret_service_decode_dbus_secret(service, encoded) : nullptr;
  if (encoded != nullptr) g_variant_unref(encoded);
  g_variant_unref(secrets);
  g_variant_unref(reply);
  if (value == nullptr) return std::optional<std::string>();
  gsize length = 0;
  const gchar* data = secret_value_get(value, &length);
  std::string secret(data, length);
  secret_value_unref(value);
  return std::optional<std::string>(std::move(secret));
}

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>, std::string> read(std::string_view service, std::string_view account) override {
    std::string s(service), a(account);
    GError* error = nullptr;
    // The process's one service object, which libsecret keeps (and makes anew when the
    // service restarts), with its open session.
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (secrets == nullptr) return fail(take_remote_error(error));
    GHashTable* attributes = secret_attributes_build(schema(), "service", s.c_str(), "account", a.c_str(), nullptr);
    Result<std::optional<std::string>, std::string> out = std::optional<std::string>();
    if (auto path = find_item(secrets, attributes); !path) {
      out = fail(std::move(path.error()));
    } else if (!path->empty()) {
      out = item_secret(secrets, *path);
    }
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    return out;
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
