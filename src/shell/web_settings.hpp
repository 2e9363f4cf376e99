#pragma once
// WebKit's settings for the one local page the window shows.
#include <webkit2/webkit2.h>

#include <filesystem>

namespace hv::shell {

// No developer tools, and painting without accelerated compositing where the only GL is a
// software one.
void configure_web_view(WebKitWebView* view);

// True when GL can only be software rendering here: `dri` (/dev/dri) holds no GPU render node,
// or `always_software` (the value of LIBGL_ALWAYS_SOFTWARE) asks for it.
bool software_gl_only(const std::filesystem::path& dri, const char* always_software);

}  // namespace hv::shell
