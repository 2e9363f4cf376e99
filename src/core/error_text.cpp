/*
 * Turns system error numbers and library texts in the locale's character set into UTF-8. Both
 * paths ask nl_langinfo for the codeset and convert through iconv, where an empty result means
 * failure. They differ in the fallback: an error number can be looked up again in the C locale,
 * while a finished text can only have its non-ASCII bytes masked.
 */
#include "core/error_text.hpp"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>

#include "core/app_data.hpp"

namespace hv {
namespace {

// `text` from `codeset` to UTF-8; empty when it cannot be converted.
std::string to_utf8(const std::string& text, const char* codeset) {
  iconv_t cd = ::iconv_open("UTF-8", codeset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  // Four bytes per input byte plus 16, so 10 bytes get 56. If that were too small, iconv would
  // fail and the result be empty, not cut short.
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* dst = out.data();
  size_t out_left = out.size();
  const bool ok = ::iconv(cd, &in, &in_left, &dst, &out_left) != static_cast<size_t>(-1) && in_left == 0;
  ::iconv_close(cd);
  if (!ok) return {};
  out.resize(out.size() - out_left);
  return out;
}

// The untranslated text, as the C locale gives it.
std::string english_text(int err) {
  locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return "os error " + std::to_string(err);
  std::string text = ::strerror_l(err, c);
  ::freelocale(c);
  return text;
}

}  // namespace

std::string system_error_text(int err) {
  char buf[256];
  // The GNU form: the text may be a static string rather than `buf`.
  std::string text = ::strerror_r(err, buf, sizeof buf);
  const char* codeset = ::nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") != 0) text = to_utf8(text, codeset);
  if (text.empty() || !is_valid_utf8(text)) return english_text(err);
  return text;
}

std::string locale_text_to_utf8(std::string text) {
  if (is_valid_utf8(text)) return text;
  const char* codeset = ::nl_langinfo(CODESET);
  if (std::strcmp(codeset, "UTF-8") != 0)
    if (auto converted = to_utf8(text, codeset); !converted.empty()) return converted;
  // Reached when conversion failed or the codeset already claims UTF-8; ASCII stays readable and
  // the length is kept.
  for (char& c : text)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return text;
}

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return system_error_text(ec.value());
  return ec.message();
}

}  // namespace hv
