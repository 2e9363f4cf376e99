#pragma once
// What joins the web view to the program: the custom URI scheme that serves the embedded page
// files, the injected window.__HALVANE__, the message handlers for commands and for the shell's
// own operations, and the event delivery script.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "core/json/strict_parse.hpp"

namespace hv::shell {

class ShellApp;

inline constexpr std::string_view kScheme = "halvane";
inline constexpr std::string_view kOrigin = "halvane://app";

// "halvane://app/index.html" for "/index.html".
std::string page_uri(std::string_view path);

// Registers the scheme (secure, CORS-enabled) on `context`, and the script and message handlers
// on `content`. Every response carries `csp`; the bridge tells the page `view_transitions`.
void install_page_bridge(ShellApp& app, WebKitWebContext* context, WebKitUserContentManager* content,
                         const std::string& csp, bool view_transitions);

// Keeps the view on the embedded page: other navigations and new windows are refused (links
// open through the open_url command, outside the window).
void guard_navigation(WebKitWebView* view);

// The script that hands one event to every listener of the page.
std::string event_script(std::string_view event, const json::Json& payload);

}  // namespace hv::shell
