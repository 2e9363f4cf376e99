#pragma once
// The launcher's settings files: config.json (the user's settings, read and written) and
// settings.json (an optional API base address, read only). Nothing is cached; every call reads
// the file afresh. Every read and read-modify-write of config.json runs under CONFIG_LOCK.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace hv {

// The choice made in one optional-mod category of a server.
struct CategoryState {
  std::string category_id;
  std::optional<std::string> selected_mod_id;             // category type "single"
  std::optional<std::vector<std::string>> enabled_mods;   // category type "multiple"
  bool operator==(const CategoryState&) const = default;
};

// The optional-mod choices of one server.
struct SavedModState {
  std::string server_id;
  std::vector<CategoryState> category_states;
  bool operator==(const SavedModState&) const = default;
};

// The user's settings, as config.json holds them.
struct LauncherConfig {
  std::string game_path;
  uint32_t ram_allocation = 8;  // GiB
  bool debug_mode = false;
  std::vector<SavedModState> optional_mods_state;
  bool operator==(const LauncherConfig&) const = default;
};

// The argument of save_config: each field present replaces the stored one whole.
struct LauncherConfigUpdate {
  std::optional<std::string> game_path;
  std::optional<uint32_t> ram_allocation;
  std::optional<bool> debug_mode;
  std::optional<std::vector<SavedModState>> optional_mods_state;
};

// settings.json.
struct ApiSettings {
  std::optional<std::string> api_base;
};

inline constexpr std::string_view kConfigReadFailed = "Не удалось прочитать настройки";
inline constexpr std::string_view kConfigWriteFailed = "Не удалось сохранить настройки";

// Guards config.json within the process. Held for a whole read or read-modify-write,
// the rename that puts a new file in place included. Not recursive.
extern std::mutex CONFIG_LOCK;

// The defaults: gamePath is the text of app_data_dir() at the moment of the call.
LauncherConfig default_launcher_config();

// app_data_dir()/config.json and app_data_dir()/settings.json.
std::filesystem::path config_file_path();
std::filesystem::path api_settings_file_path();

// The config.json in `path`; a missing file gives the defaults, an unreadable one is moved
// aside to config.json.broken and gives the defaults. The caller holds CONFIG_LOCK.
Result<LauncherConfig, std::string> read_config_file(const std::filesystem::path& path);

// The current settings (takes CONFIG_LOCK).
Result<LauncherConfig, std::string> load_config();

// Applies `update` to the stored settings and writes config.json (takes CONFIG_LOCK).
Result<void, std::string> save_config(const LauncherConfigUpdate& update);

void apply_config_update(LauncherConfig& config, const LauncherConfigUpdate& update);

// The indented text config.json is written as; fails with the JSON error when the text
// cannot be formed.
Result<std::string, std::string> config_file_text(const LauncherConfig& config);

// Writes `bytes` to `path` through <path with extension "json.<pid>.tmp">: written, flushed to
// disk, then renamed onto `path`. The old file changes only by that rename. Parent folders are
// created. On failure the temporary file is removed and the first error returned.
Result<void, std::error_code> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// The temporary and the moved-aside names next to `path`.
std::filesystem::path atomic_temp_path(const std::filesystem::path& path);
std::filesystem::path broken_config_path(const std::filesystem::path& path);

// settings.json: missing or unreadable JSON gives api_base none; a failed read is Io.
LResult<ApiSettings> read_api_settings();

namespace json {

template <>
struct RecordTraits<CategoryState> {
  static constexpr std::string_view name = "CategoryState";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("categoryId", &CategoryState::category_id).also("category_id").read_with(&read_string_or_number),
        field("selectedModId", &CategoryState::selected_mod_id).also("selected_mod_id").or_empty().omit_when_none(),
        field("enabledMods", &CategoryState::enabled_mods).also("enabled_mods").or_empty().omit_when_none());
    return f;
  }
};

template <>
struct RecordTraits<SavedModState> {
  static constexpr std::string_view name = "SavedModState";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("serverId", &SavedModState::server_id).also("server_id").read_with(&read_string_or_number),
        field("categoryStates", &SavedModState::category_states).also("category_states"));
    return f;
  }
};

std::string default_game_path();

template <>
struct RecordTraits<LauncherConfig> {
  static constexpr std::string_view name = "LauncherConfig";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("gamePath", &LauncherConfig::game_path).also("game_path").or_default(&default_game_path),
        field("ramAllocation", &LauncherConfig::ram_allocation).also("ram_allocation").or_default(+[]() -> uint32_t {
          return 8;
        }),
        field("debugMode", &LauncherConfig::debug_mode).also("debug_mode").or_empty(),
        field("optionalModsState", &LauncherConfig::optional_mods_state).also("optional_mods_state").or_empty());
    return f;
  }
};

template <>
struct RecordTraits<LauncherConfigUpdate> {
  static constexpr std::string_view name = "LauncherConfigUpdate";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("gamePath", &LauncherConfigUpdate::game_path).also("game_path").or_empty(),
        field("ramAllocation", &LauncherConfigUpdate::ram_allocation).also("ram_allocation").or_empty(),
        field("debugMode", &LauncherConfigUpdate::debug_mode).also("debug_mode").or_empty(),
        field("optionalModsState", &LauncherConfigUpdate::optional_mods_state)
            .also("optional_mods_state")
            .or_empty());
    return f;
  }
};

// The one field is required in the array form; in an object it may be missing (none).
template <>
struct RecordTraits<ApiSettings> {
  static constexpr std::string_view name = "ApiSettings";
  static const auto& fields() {
    static const auto f = std::make_tuple(field("api_base", &ApiSettings::api_base));
    return f;
  }
};

}  // namespace json
}  // namespace hv
