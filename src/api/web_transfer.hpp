#pragma once
// Settings that every libcurl transfer of the launcher shares.
#include <curl/curl.h>

namespace hv {

// The most redirects that one transfer follows.
inline constexpr long MAX_REDIRECTS = 10;

// Web addresses only (an address from the network must never make the launcher read local files
// or speak another scheme), and a proxy's answer to CONNECT kept away from the header callback,
// so that the headers a transfer sees are the server's own.
void web_only(CURL* curl);

// Follows up to MAX_REDIRECTS redirects, to http and https addresses only.
void follow_web_redirects(CURL* curl);

}  // namespace hv
