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

// Whether the view takes the page's view transitions without ending the process: only where it
// composites through the DMA-BUF renderer. Painting without compositing (`software_only`, or
// WEBKIT_DISABLE_COMPOSITING_MODE), or compositing without that renderer
// (WEBKIT_DISABLE_DMABUF_RENDERER), the engine crashes when a transition starts. Each variable
// counts as set when it holds anything but "0".
bool view_transitions_safe(bool software_only, const char* disable_compositing, const char* disable_dmabuf);

// view_transitions_safe for this machine and environment, once the graphics environment is set.
bool view_transitions_safe_here();

}  // namespace hv::shell
