#pragma once
// Text helpers of the API client: answer bodies as UTF-8 text, Unicode trimming, status lines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv::api {

// The body decoded in the charset that `content_type` names (UTF-8 when it names none or one
// that is not known); bytes that do not decode become U+FFFD.
std::string decode_body_text(std::string_view body, const std::optional<std::string>& content_type);

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `text` without white space (in the Unicode sense) at either end.
std::string_view trim_unicode(std::string_view text);

// The code and its standard reason phrase: "404 Not Found".
std::string status_line(uint16_t status);

}  // namespace hv::api
