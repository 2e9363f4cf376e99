#include "platform/posix/child_environment.hpp"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstring>

namespace hv::platform::posix {
namespace {

constexpr const char* kFallback = "C.UTF-8";

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The value of a set, non-empty variable; empty otherwise (an empty value counts as unset).
std::string value_of(const std::vector<std::string>& env, std::string_view name) {
  for (const auto& e : env)
    if (name_of(e) == name && e.size() > name.size()) return e.substr(name.size() + 1);
  return {};
}

// ru_RU.KOI8-R -> ru_RU.UTF-8 (with any @modifier kept) when installed, else C.UTF-8.
std::string utf8_form(const std::string& locale) {
  const size_t modifier_at = locale.find('@');
  const std::string modifier = modifier_at == std::string::npos ? "" : locale.substr(modifier_at);
  const std::string base = locale.substr(0, std::min(locale.find('.'), modifier_at));
  if (base.empty() || base == "C" || base == "POSIX") return kFallback;
  std::string candidate = base + ".UTF-8" + modifier;
  return is_utf8_locale(candidate) ? candidate : kFallback;
}

}  // namespace

bool is_utf8_locale(const std::string& name) {
  locale_t loc = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return false;  // not installed: the child would get C
  const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
  ::freelocale(loc);
  return utf8;
}

std::vector<std::string> child_environment(const std::vector<std::string>& env) {
  const std::string all = value_of(env, "LC_ALL");
  std::string ctype = !all.empty() ? all : value_of(env, "LC_CTYPE");
  if (ctype.empty()) ctype = value_of(env, "LANG");
  if (ctype.empty()) ctype = "C";
  if (is_utf8_locale(ctype)) return env;

  std::vector<std::string> out;
  out.reserve(env.size() + 2);
  for (const auto& e : env) {
    const std::string_view name = name_of(e);
    // LC_ALL overrode every other category and LANG, so these go with it; it moves to LANG.
    const bool overridden = !all.empty() && (name.substr(0, 3) == "LC_" || name == "LANG");
    if (!overridden && name != "LC_CTYPE") out.push_back(e);
  }
  if (!all.empty()) out.push_back("LANG=" + all);
  out.push_back("LC_CTYPE=" + utf8_form(ctype));
  return out;
}

}  // namespace hv::platform::posix
