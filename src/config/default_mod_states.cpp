/*
 * Fills in optional-mod choices for servers that have none saved. ensure_default_mod_states reads
 * the settings, appends one entry per uncovered server through the two builder functions, and
 * writes the result back, all under a single hold of CONFIG_LOCK.
 */
#include "config/default_mod_states.hpp"

#include <mutex>

#include "core/logging/log.hpp"
#include "core/error_text.hpp"

namespace hv {
namespace {
// These lines belong to the settings files' log target.
constexpr std::string_view kTarget = "halvane_lib::config::settings";
}  // namespace

CategoryState default_category_state(const OptionalModCategory& category) {
  CategoryState state;
  state.category_id = category.id;
  // A type other than these two leaves both choices unset, so only the category id is recorded.
  if (category.type == "multiple") {
    std::vector<std::string> enabled;
    for (const auto& mod : category.mods)
      if (mod.enabled_default == true) enabled.push_back(mod.id);
    // Set even when the list is empty, which keeps "nothing enabled" distinct from "not this type
    // of category".
    state.enabled_mods = std::move(enabled);
  } else if (category.type == "single") {
    // The first mod is the fallback. With mods A, B, C where B and C are enabled by default, B is
    // selected; with no default it is A, and with no mods an empty string.
    std::string selected = category.mods.empty() ? std::string() : category.mods.front().id;
    for (const auto& mod : category.mods) {
      if (mod.enabled_default == true) {
        selected = mod.id;
        break;
      }
    }
    state.selected_mod_id = std::move(selected);
  }
  return state;
}

std::vector<CategoryState> default_category_states(const std::vector<OptionalModCategory>& categories) {
  std::vector<CategoryState> states;
  states.reserve(categories.size());
  for (const auto& category : categories) states.push_back(default_category_state(category));
  return states;
}

Result<void, std::string> ensure_default_mod_states(const std::vector<Server>& servers) {
  // CONFIG_LOCK is not recursive, so the code below calls read_config_file and never load_config,
  // which would lock again.
  std::lock_guard lock(CONFIG_LOCK);
  const auto path = config_file_path();
  auto config = read_config_file(path);
  if (!config) return fail(std::move(config.error()));

  bool appended = false;
  for (const auto& server : servers) {
    if (!server.config || server.config->optional_mods.empty()) continue;
    bool saved = false;
    for (const auto& entry : config->optional_mods_state) {
      // Only the server id is compared: a saved entry is kept as it is, even if the server's
      // categories have changed since.
      if (entry.server_id == server.id) {
        saved = true;
        break;
      }
    }
    if (saved) continue;
    // Appending to the list being searched also covers duplicates: a second server with the same
    // id finds this entry and is skipped.
    config->optional_mods_state.push_back(
        SavedModState{server.id, default_category_states(server.config->optional_mods)});
    appended = true;
  }
  if (!appended) return {};

  auto text = config_file_text(*config);
  if (!text) {
    log::error(kTarget, "config: config.json could not be written", {log::display("error", text.error())});
    return fail(std::string(kConfigWriteFailed));
  }
  if (auto written = write_file_atomic(path, *text); !written) {
    log::error(kTarget, "config: config.json could not be written",
               {log::display("error", error_text(written.error()))});
    return fail(std::string(kConfigWriteFailed));
  }
  return {};
}

}  // namespace hv
