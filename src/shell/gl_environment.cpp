#include "shell/gl_environment.hpp"

#include <cstdlib>
#include <string>

#include "shell/web_settings.hpp"

namespace hv::shell {

std::vector<EnvSetting> software_gl_environment(bool software_only) {
  if (!software_only) return {};
  return {
      // The window paints without compositing here, so the DMA-BUF renderer would only give the
      // launcher a software GL context, and its rasteriser a thread per core, for nothing.
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
  };
}

void apply_environment(const std::vector<EnvSetting>& settings) {
  for (const auto& s : settings) setenv(std::string(s.name).c_str(), std::string(s.value).c_str(), 0);
}

void prepare_gl_environment() {
  apply_environment(software_gl_environment(software_gl_only("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE"))));
}

}  // namespace hv::shell
