/*
 * Turns raw answer bytes into valid UTF-8 text and offers two small helpers for trimming text and
 * naming statuses. Decoding starts at the charset parameter of the content type: a charset other
 * than UTF-8 goes through iconv, and UTF-8, no charset, or one that iconv cannot open goes through
 * the lossy UTF-8 pass. That pass and the trimming share one strict validator of UTF-8 sequences,
 * so both agree on what a code point is. No state is kept between calls.
 */
#include "api/text.hpp"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

namespace hv::api {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at s[i], or 0 when none starts there.
size_t valid_sequence(std::string_view s, size_t i, uint32_t* cp_out = nullptr) {
  // The caller guarantees i < s.size(). The top bits of the lead byte give the length; a
  // continuation byte (10xxxxxx) or 0xF8 and above matches no pattern and gives 0.
  auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // Keeps the payload bits of the lead byte; each continuation byte then adds six. For C3 A9: 0xC3
  // & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc >> 6) != 0x2) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range. C0 AF has the right bit
  // pattern but yields 0x2F, which fits in one byte, so it is not valid.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
      (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
    return 0;
  // Written only on success, so a caller must check the length before it uses the code point.
  if (cp_out != nullptr) *cp_out = cp;
  return len;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes from 0x80 up would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Walks the parameters after the first ';' and returns the first charset found, in lower case and
// without quotes: `text/html; Charset="Windows-1251"` gives windows-1251. None when the header or
// the parameter is absent.
std::optional<std::string> charset_of(const std::optional<std::string>& content_type) {
  if (!content_type) return std::nullopt;
  std::string_view ct = *content_type;
  size_t pos = 0;
  while ((pos = ct.find(';', pos)) != std::string_view::npos) {
    ++pos;
    auto end = ct.find(';', pos);
    std::string_view param = ct.substr(pos, end == std::string_view::npos ? ct.npos : end - pos);
    while (!param.empty() && (param.front() == ' ' || param.front() == '\t')) param.remove_prefix(1);
    auto eq = param.find('=');
    if (eq != std::string_view::npos && lower(param.substr(0, eq)) == "charset") {
      std::string_view value = param.substr(eq + 1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return lower(value);
    }
  }
  return std::nullopt;
}

// Converts with iconv; an undecodable byte becomes U+FFFD and decoding goes on after it.
std::optional<std::string> convert(std::string_view body, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  // None here means that iconv does not know the charset, which the caller answers by reading the
  // body as UTF-8.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buf(4096);
  char* in = const_cast<char*>(body.data());
  size_t in_left = body.size();
  while (in_left > 0) {
    char* o = buf.data();
    size_t o_left = buf.size();
    // iconv moves `in` and `o` forward and lowers both counts as it goes, even when it then fails.
    // What was converted before a bad byte is therefore in the buffer and must be appended before
    // the error is looked at.
    size_t rc = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf.data(), buf.size() - o_left);
    if (rc == static_cast<size_t>(-1)) {
      // The output buffer is merely full: the input already stands at the first unconverted byte,
      // so the next round goes on from there with an empty buffer.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated at the end): replace one byte and go on.
      out += kReplacement;
      // Skipping a byte is also what ends the loop on bad input, since iconv would stop at the
      // same place again.
      ++in;
      --in_left;
      // Puts the descriptor back in its initial shift state, so decoding after the skipped byte
      // starts afresh.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len = valid_sequence(s, i);
    if (len > 0) {
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    out += kReplacement;
    // One replacement for a lead byte and the continuation bytes of its broken sequence.
    auto c = static_cast<unsigned char>(s[i]);
    // Length promised by the lead byte, 1 for a stray byte. E2 82 41 promises 3: E2 and 82 are
    // consumed, 41 is no continuation byte and stops the loop, and the result is one U+FFFD
    // followed by "A".
    size_t expect = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    ++i;
    for (size_t k = 1; k < expect && i < s.size() && (static_cast<unsigned char>(s[i]) >> 6) == 0x2; ++k) ++i;
  }
  return out;
}

std::string decode_body_text(std::string_view body, const std::optional<std::string>& content_type) {
  auto charset = charset_of(content_type);
  // UTF-8 under either spelling skips iconv, so a broken sequence gets one replacement as a whole
  // instead of one for each byte.
  if (charset && *charset != "utf-8" && *charset != "utf8") {
    if (auto converted = convert(body, *charset)) return *converted;
  }
  // A leading byte order mark is valid UTF-8 and would otherwise stay in the text as an invisible
  // first character.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  return utf8_lossy(body);
}

// The result is a view into the caller's text and lives no longer than that text. Invalid bytes
// count as non-space and stop the trimming at either end.
std::string_view trim_unicode(std::string_view text) {
  // Leading: step over white-space code points.
  size_t start = 0;
  while (start < text.size()) {
    uint32_t cp = 0;
    size_t len = valid_sequence(text, start, &cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    start += len;
  }
  // Trailing: find the last code point's start and test it.
  size_t end = text.size();
  // Never goes below `start`, so text made only of white space gives an empty view.
  while (end > start) {
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) >> 6) == 0x2) --begin;
    uint32_t cp = 0;
    size_t len = valid_sequence(text, begin, &cp);
    // The sequence must reach exactly to `end`. For "a" C2 A0, `begin` steps back from 2 to 1, the
    // length 2 reaches 3, and U+00A0 is cut. For a space followed by a stray 80, the space ends
    // one byte short of `end`, so nothing is cut.
    if (len == 0 || begin + len != end || !is_unicode_space(cp)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

std::string status_line(uint16_t status) {
  const char* reason = nullptr;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  // A code without an entry still gives a usable line: 299 becomes "299 <unknown status code>".
  return std::to_string(status) + " " + (reason ? reason : "<unknown status code>");
}

}  // namespace hv::api
