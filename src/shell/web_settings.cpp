#include "shell/web_settings.hpp"

#include <cstdlib>
#include <string_view>

namespace hv::shell {
namespace {

bool switched_on(const char* value) { return value && std::string_view(value) != "0"; }

}  // namespace

bool software_gl_only(const std::filesystem::path& dri, const char* always_software) {
  if (always_software && *always_software && std::string_view(always_software) != "0") return true;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

bool view_transitions_safe(bool software_only, const char* disable_compositing, const char* disable_dmabuf) {
  return !software_only && !switched_on(disable_compositing) && !switched_on(disable_dmabuf);
}

bool view_transitions_safe_here() {
  return view_transitions_safe(software_gl_only("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE")),
                               std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"),
                               std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER"));
}

void configure_web_view(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Composited on a software GL (llvmpipe), every frame redraws and re-blurs the whole scene on
  // the processor's cores; painting without compositing redraws only what changed. With a GPU
  // WebKit keeps its own choice.
  if (software_gl_only("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE")))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace hv::shell
