#include "auth/migrate.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "auth/keyring.hpp"
#include "config/settings.hpp"
#include "core/json/strict_parse.hpp"
#include "core/logging/log.hpp"
#include "core/read_file.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::auth";
constexpr const char* kLegacyKeys[] = {"authToken", "auth_token"};

// The same document with every object's members in ascending byte order of their keys.
nlohmann::json sorted_copy(const json::Json& v) {
  switch (v.type()) {
    case json::Json::value_t::object: {
      nlohmann::json o = nlohmann::json::object();
      for (auto it = v.begin(); it != v.end(); ++it) o[it.key()] = sorted_copy(it.value());
      return o;
    }
    case json::Json::value_t::array: {
      nlohmann::json a = nlohmann::json::array();
      for (const auto& item : v) a.push_back(sorted_copy(item));
      return a;
    }
    case json::Json::value_t::string: return v.get<std::string>();
    case json::Json::value_t::boolean: return v.get<bool>();
    case json::Json::value_t::number_integer: return v.get<int64_t>();
    case json::Json::value_t::number_unsigned: return v.get<uint64_t>();
    case json::Json::value_t::number_float: return v.get<double>();
    default: return nullptr;
  }
}

}  // namespace

LResult<void> migrate_legacy_token() {
  // Held to the end, credential-store calls included.
  std::lock_guard config_lock(CONFIG_LOCK);
  const auto path = config_file_path();

  std::string bytes;
  std::error_code read_error;
  // A missing file, a folder in its place or a read that fails part-way: nothing to move.
  if (read_whole_file(path, bytes, read_error) != ReadOutcome::Ok) return {};
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  auto parsed = json::parse_strict(text);
  if (!parsed || !parsed->value.is_object()) return {};
  json::Json& doc = parsed->value;

  std::vector<json::Json> removed;
  for (const char* key : kLegacyKeys) {
    auto it = doc.find(key);
    if (it == doc.end()) continue;
    removed.push_back(*it);
    doc.erase(it);
  }
  if (removed.empty()) return {};

  // Only the first non-empty text counts; other values are dropped with the keys.
  const json::Json* token = nullptr;
  for (const auto& value : removed) {
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
      token = &value;
      break;
    }
  }
  if (token != nullptr) {
    auto stored = load_token();
    if (!stored) return fail(LauncherError::keyring(std::move(stored.error())));
    if (!*stored) {  // a token already in the store wins
      if (auto written = store_token(token->get<std::string>()); !written)
        return fail(LauncherError::keyring(std::move(written.error())));
      log::info(kTarget, "auth: token from config.json moved to keyring");
    }
  }

  // Written from the parsed form with every object's keys in byte order.
  std::string out;
  try {
    out = sorted_copy(doc).dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(LauncherError::json(e.what()));
  }
  if (auto written = write_file_atomic(path, out); !written)
    return fail(LauncherError::io(written.error(), "config.json"));
  return {};
}

}  // namespace hv
