#include "system/site_url.hpp"

#include <memory>

#include <curl/curl.h>

#include "build_config.hpp"

namespace hv {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  const CURLUcode rc = curl_url_get(u, part, &out, flags);
  // libcurl 7.88 can fail a punycode conversion with the copy of the host still handed out.
  std::unique_ptr<char, decltype(&curl_free)> owned(out, &curl_free);
  if (rc != CURLUE_OK || out == nullptr) return std::nullopt;
  return std::string(out);
}

}  // namespace

// Backslashes and control characters are refused outright: browsers read a backslash as a path
// separator and drop tabs and line breaks, so such a text could name another host to the browser
// than to this check.
std::optional<std::string> site_url(std::string_view text) {
  for (unsigned char c : text)
    if (c == '\\' || c < 0x20 || c == 0x7F) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (get_part(url.get(), CURLUPART_SCHEME) != "https") return std::nullopt;
  auto host = get_part(url.get(), CURLUPART_HOST, CURLU_PUNYCODE);
  if (!host) host = get_part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  const std::string domain = ascii_lower(std::string(build::SITE_DOMAIN));
  if (domain.empty()) return std::nullopt;  // no site configured: nothing is a site link
  *host = ascii_lower(std::move(*host));
  const bool same = *host == domain;
  const bool sub = host->size() > domain.size() + 1 && host->ends_with(domain) &&
                   (*host)[host->size() - domain.size() - 1] == '.';
  if (!same && !sub) return std::nullopt;
  // Hand over the host as it was checked.
  if (curl_url_set(url.get(), CURLUPART_HOST, host->c_str(), 0) != CURLUE_OK) return std::nullopt;
  return get_part(url.get(), CURLUPART_URL);
}

bool is_site_url(std::string_view text) { return site_url(text).has_value(); }

}  // namespace hv
