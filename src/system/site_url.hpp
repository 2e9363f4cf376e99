#pragma once
// Which links the launcher opens for the user: https links of the site domain and its
// sub-domains, the domain being the build setting the page builds its links from.
#include <optional>
#include <string>
#include <string_view>

namespace hv {

// The URL as the parser writes it back, when it is a link of the site.
std::optional<std::string> site_url(std::string_view text);

// True for an absolute https URL whose host is the site domain or one of its sub-domains.
bool is_site_url(std::string_view text);

}  // namespace hv
