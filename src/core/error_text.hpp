#pragma once
// The system's description of an error, in UTF-8 whatever the character set of the locale: the
// texts reach the page and the log, which are UTF-8 throughout.
#include <string>
#include <system_error>

namespace hv {

// strerror's text for `err` in the current locale's language, converted to UTF-8; the English
// text where it cannot be converted.
std::string system_error_text(int err);

// A text a library wrote in the locale's character set (an error buffer holding strerror's
// words), in UTF-8; unchanged when it is UTF-8 already, and with every byte that cannot be
// converted replaced by "?".
std::string locale_text_to_utf8(std::string text);

// The same for an error code of the generic or system category; a code of another category in
// its own words.
std::string error_text(const std::error_code& ec);

}  // namespace hv
