/*
 * Builds the policy text the page runs under from three host origins and a list of script hashes,
 * taking the hosts from the build settings by default.
 */
#include "shell/csp.hpp"

#include <fmt/format.h>

#include "build_config.hpp"

namespace hv::shell {
namespace {

// An origin from a base URL: scheme and host (and port), no path.
std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  auto path = url.find('/', scheme_end + 3);
  return std::string(url.substr(0, path));
}

}  // namespace

CspHosts default_csp_hosts() {
  return {fmt::format("https://{}", build::SITE_DOMAIN), origin_of(build::DEFAULT_API_BASE),
          fmt::format("https://{}", build::AVATAR_HOST)};
}

std::string content_security_policy(const CspHosts& hosts, const std::vector<std::string>& script_hashes) {
  std::string scripts = "'self'";
  for (const auto& h : script_hashes) scripts += fmt::format(" '{}'", h);
  std::string images = "'self' data:";
  // Two settings may name the same origin, which is then listed once.
  for (const auto* host : {&hosts.site, &hosts.files, &hosts.avatar})
    if (!host->empty() && images.find(" " + *host) == std::string::npos) images += " " + *host;
  return fmt::format(
      "default-src 'self'; script-src {}; style-src 'self' 'unsafe-inline'; img-src {}; "
      "font-src 'self' data:; connect-src 'none'",
      scripts, images);
}

}  // namespace hv::shell
