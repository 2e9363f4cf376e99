#pragma once
// The environment a child process starts with: this process's own, except that a character set
// that is not UTF-8 is made UTF-8. Java started under the C locale (or any 8-bit one) cannot
// name a file whose path holds characters outside that set, a Cyrillic game folder for one.
#include <string>
#include <string_view>
#include <vector>

namespace hv::platform::posix {

// True when `name` is an installed locale whose character set is UTF-8.
bool is_utf8_locale(const std::string& name);

// `env` ("NAME=value" entries) unchanged when the locale a child takes from it (LC_ALL, else
// LC_CTYPE, else LANG, else C) has a UTF-8 character set. Otherwise the same entries with
// LC_CTYPE set to the UTF-8 form of that locale (its language and territory with UTF-8 when
// installed, else C.UTF-8); a set LC_ALL is moved to LANG first, so every other category keeps
// the value it had.
std::vector<std::string> child_environment(const std::vector<std::string>& env);

}  // namespace hv::platform::posix
