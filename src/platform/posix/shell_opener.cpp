// Opens links and folders with the desktop's default handler through GIO, which asks the
// desktop for the handler of the URI's scheme (a browser for https, the file manager for a
// folder).
#include <gio/gio.h>

#include "platform/shell_opener.hpp"
#include "core/error_text.hpp"

namespace hv::platform {
namespace {

Result<void, std::string> launch_default(const char* uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return fail(std::move(text));
}

class GioShellOpener : public ShellOpener {
 public:
  Result<void, std::string> open_url(const std::string& url) override { return launch_default(url.c_str()); }

  Result<void, std::string> open_folder(const std::filesystem::path& folder) override {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(folder, ec);
    if (ec) return fail(error_text(ec));
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (uri == nullptr) {
      std::string text = error != nullptr ? error->message : "unknown error";
      if (error != nullptr) g_error_free(error);
      return fail(std::move(text));
    }
    auto result = launch_default(uri);
    g_free(uri);
    return result;
  }
};

}  // namespace

ShellOpener& system_shell_opener() {
  static GioShellOpener opener;
  return opener;
}

}  // namespace hv::platform
