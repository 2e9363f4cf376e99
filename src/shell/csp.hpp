#pragma once
// The content-security policy the page runs under.
#include <string>
#include <string_view>
#include <vector>

namespace hv::shell {

struct CspHosts {
  std::string site;    // the maker's web site, an origin ("https://halvane.net")
  std::string files;   // the site's file host, an origin
  std::string avatar;  // the avatar image host, an origin
};

// From the build settings: https://SITE_DOMAIN, DEFAULT_API_BASE and https://AVATAR_HOST.
CspHosts default_csp_hosts();

// Own origin by default; scripts from it and the listed inline-script hashes; styles from it and
// inline; images from it, data URLs and the three hosts; fonts from it and data URLs; no network
// connections (commands travel over the shell's message handlers, which the policy does not
// govern).
std::string content_security_policy(const CspHosts& hosts, const std::vector<std::string>& script_hashes);

}  // namespace hv::shell
