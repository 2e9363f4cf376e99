// Links and folders handed to the user's shell: ShellExecuteExW with the "open" verb for a
// link (the default browser) and "explore" for a folder (the file manager).
#include "platform/shell_opener.hpp"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include "platform/windows/text.hpp"

namespace hv::platform {
namespace {

Result<void, std::string> shell_execute(const wchar_t* verb, const std::wstring& target) {
  // Some shell handlers are COM objects; the calling worker thread gets its own apartment.
  HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // No error dialog: the failure goes back to the caller, who shows its own text.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = verb;
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  BOOL ok = ::ShellExecuteExW(&info);
  DWORD err = ok ? ERROR_SUCCESS : ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!ok) return fail(windows::error_text(err));
  return {};
}

class Win32ShellOpener : public ShellOpener {
 public:
  Result<void, std::string> open_url(const std::string& url) override {
    return shell_execute(L"open", windows::to_wide(url));
  }

  Result<void, std::string> open_folder(const std::filesystem::path& folder) override {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(folder, ec);
    if (ec) return fail(ec.message());
    return shell_execute(L"explore", absolute.wstring());
  }
};

}  // namespace

ShellOpener& system_shell_opener() {
  static Win32ShellOpener opener;
  return opener;
}

}  // namespace hv::platform
