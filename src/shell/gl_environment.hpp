#pragma once
// The graphics environment the launcher sets for itself, before GTK and WebKit start, where GL can
// only be software rendering; WebKit's processes inherit it.
#include <string_view>
#include <vector>

namespace hv::shell {

struct EnvSetting {
  std::string_view name;
  std::string_view value;
};

// What to set when `software_only` (see software_gl_only): nothing where a GPU renders.
std::vector<EnvSetting> software_gl_environment(bool software_only);

// Sets each of `settings` unless the environment already names it (a user's own choice wins).
void apply_environment(const std::vector<EnvSetting>& settings);

// software_gl_environment for this machine, applied; called before GTK starts.
void prepare_gl_environment();

}  // namespace hv::shell
