/*
 * Reads and writes the launcher's settings files. For config.json, load_config and save_config
 * take CONFIG_LOCK and leave the file handling to read_config_file, which expects the lock to be
 * held already. A save merges the update into freshly read settings, forms the whole text, and
 * only then replaces the file. settings.json takes a simpler path without the lock.
 */
#include "config/settings.hpp"

#include <cerrno>
#include <cstdio>

#include "core/app_data.hpp"
#include "core/logging/log.hpp"
#include "core/read_file.hpp"
#include "core/error_text.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::config::settings";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Drops a leading UTF-8 byte order mark, which some editors add, before the JSON is parsed. Input
// shorter than three bytes is fine, since substr clamps its length. The result still points into
// the caller's buffer.
std::string_view without_bom(std::string_view bytes) {
  if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
  return bytes;
}

}  // namespace

std::mutex CONFIG_LOCK;

namespace json {
std::string default_game_path() { return app_data_dir().string(); }
}  // namespace json

LauncherConfig default_launcher_config() {
  LauncherConfig c;
  c.game_path = json::default_game_path();
  // The same 8 is the member's initialiser and the reader's fallback for a missing ramAllocation.
  // Change all three together, or a missing file and a missing field would give different values.
  c.ram_allocation = 8;
  c.debug_mode = false;
  return c;
}

std::filesystem::path config_file_path() { return app_data_dir() / "config.json"; }
std::filesystem::path api_settings_file_path() { return app_data_dir() / "settings.json"; }

std::filesystem::path broken_config_path(const std::filesystem::path& path) {
  auto p = path;
  // Replaces the last extension only: config.json becomes config.json.broken in the same folder.
  p.replace_extension("json.broken");
  return p;
}

Result<LauncherConfig, std::string> read_config_file(const std::filesystem::path& path) {
  std::string bytes;
  std::error_code ec;
  switch (read_whole_file(path, bytes, ec)) {
    case ReadOutcome::Missing: return default_launcher_config();
    case ReadOutcome::Failed:
      log::error(kTarget, "config: config.json could not be read", {log::display("error", error_text(ec))});
      // A failed read is an error and not a reason for defaults: save_config would otherwise write
      // those defaults over settings that may be intact.
      return fail(std::string(kConfigReadFailed));
    case ReadOutcome::Ok: break;
  }
  auto parsed = json::from_text<LauncherConfig>(without_bom(bytes));
  if (parsed) return std::move(parsed).value();

  // Keep the unreadable file for the user, out of the launcher's way.
  auto backup = broken_config_path(path);
  if (std::rename(path.c_str(), backup.c_str()) == 0) {
    log::warn(kTarget, "config: unreadable config.json moved aside, using defaults",
              {log::display("error", parsed.error()), log::f("backup", backup)});
  } else {
    // errno is captured before the logging calls, which could overwrite it.
    std::error_code rename_ec(errno, std::generic_category());
    log::error(kTarget, "config: unreadable config.json could not be moved aside, using defaults",
               {log::display("error", parsed.error()), log::display("rename_error", error_text(rename_ec))});
  }
  return default_launcher_config();
}

Result<LauncherConfig, std::string> load_config() {
  std::lock_guard lock(CONFIG_LOCK);
  return read_config_file(config_file_path());
}

void apply_config_update(LauncherConfig& config, const LauncherConfigUpdate& update) {
  if (update.game_path) config.game_path = *update.game_path;
  if (update.ram_allocation) config.ram_allocation = *update.ram_allocation;
  // The test is for presence, not for the value, so an update holding false does switch debug mode
  // off.
  if (update.debug_mode) config.debug_mode = *update.debug_mode;
  // A list that is present but empty clears the saved choices; an absent one keeps them.
  if (update.optional_mods_state) config.optional_mods_state = *update.optional_mods_state;
}

// In strict mode dump throws on invalid UTF-8, such as a lone 0xFF byte in gamePath; the catch
// turns that into a failed result, so callers need no exception handling.
Result<std::string, std::string> config_file_text(const LauncherConfig& config) {
  try {
    // Strict: text that is not UTF-8 is a failure, not silently replaced.
    return json::to_json(config).dump(2, ' ', false, json::Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

Result<void, std::string> save_config(const LauncherConfigUpdate& update) {
  std::lock_guard lock(CONFIG_LOCK);
  const auto path = config_file_path();
  // Read under the same lock as the write, so that two saves in this process cannot each start
  // from the old settings and lose the other's change.
  auto current = read_config_file(path);
  if (!current) return fail(std::move(current.error()));
  LauncherConfig config = std::move(current).value();
  apply_config_update(config, update);

  // The text is complete before the disk is touched, so a serialisation failure leaves config.json
  // alone.
  auto text = config_file_text(config);
  if (!text) {
    log::error(kTarget, "config: config.json could not be written", {log::display("error", text.error())});
    return fail(std::string(kConfigWriteFailed));
  }
  auto written = write_file_atomic(path, *text);
  if (!written) {
    log::error(kTarget, "config: config.json could not be written",
               {log::display("error", error_text(written.error()))});
    return fail(std::string(kConfigWriteFailed));
  }
  return {};
}

LResult<ApiSettings> read_api_settings() {
  std::string bytes;
  std::error_code ec;
  switch (read_whole_file(api_settings_file_path(), bytes, ec)) {
    case ReadOutcome::Missing: return ApiSettings{};
    case ReadOutcome::Failed:
      log::warn(kTarget, "config: settings.json could not be read", {log::display("error", error_text(ec))});
      return fail(LauncherError::io(ec));
    case ReadOutcome::Ok: break;
  }
  auto parsed = json::from_text<ApiSettings>(without_bom(bytes));
  if (!parsed) {
    log::warn(kTarget, "config: settings.json is unreadable, using defaults", {log::display("error", parsed.error())});
    // Unlike config.json, an unparseable settings.json stays where it is, and the warning is
    // logged again on each call until the file changes.
    return ApiSettings{};
  }
  return std::move(parsed).value();
}

}  // namespace hv
