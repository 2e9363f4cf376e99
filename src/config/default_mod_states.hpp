#pragma once
// Default optional-mod choices: every server that offers optional mods gets a saved choice in
// config.json, built from the defaults the server declares, unless it has one already.
#include <string>
#include <vector>

#include "config/settings.hpp"
#include "core/result.hpp"
#include "servers/records.hpp"

namespace hv {

// Appends the missing entries and writes config.json only when one was appended. Fails with
// "Не удалось прочитать настройки" or "Не удалось сохранить настройки".
Result<void, std::string> ensure_default_mod_states(const std::vector<Server>& servers);

// One state per category, in the categories' order.
std::vector<CategoryState> default_category_states(const std::vector<OptionalModCategory>& categories);
CategoryState default_category_state(const OptionalModCategory& category);

}  // namespace hv
