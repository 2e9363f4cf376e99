// The Windows process layer: CreateProcessW with the output pipes, the creation flags of the
// launch mode and an explicit list of the handles the child inherits (its standard streams and
// nothing else the launcher has open); TerminateProcess, WaitForSingleObject and
// DuplicateHandle on the process handle.
#include "platform/windows/process.hpp"

#include <algorithm>
#include <memory>

#include "platform/windows/handle.hpp"
#include "platform/windows/text.hpp"

namespace hv::platform {
namespace windows {
namespace {

void append_quoted(std::wstring& out, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    out += arg;
    return;
  }
  out += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal except before a quote, where each one must be doubled.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out += L'"';
}

// An inheritable copy of a handle of this process, for the child's list.
Handle inheritable_copy(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Handle();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return Handle();
  return Handle(copy);
}

class AttributeList {
 public:
  // Limits inheritance to `handles` (none of them may be null).
  bool init(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_ = std::make_unique<char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return false;
    }
    return ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~AttributeList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::unique_ptr<char[]> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

class Win32ProcessLauncher : public ProcessLauncher {
 public:
  Result<ChildProcess, std::string> start(const ProcessSpec& spec) override {
    // A bare name ("java") is left to the system's executable search; a path is made absolute.
    const bool bare = !spec.program.has_parent_path();
    std::wstring program = spec.program.wstring();
    if (!bare) {
      std::error_code ec;
      auto absolute = std::filesystem::absolute(spec.program, ec);
      if (!ec) program = absolute.wstring();
    }
    std::wstring cmd = command_line(program, spec.args);
    std::wstring cwd = spec.working_dir.empty() ? std::wstring() : spec.working_dir.wstring();

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    Handle out_r, out_w, err_r, err_w, in;
    std::vector<HANDLE> inherited;
    if (!spec.inherit_output) {
      SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
      HANDLE r = nullptr, w = nullptr;
      if (!::CreatePipe(&r, &w, &sa, 0)) return fail(last_error_text());
      out_r.reset(r);
      out_w.reset(w);
      if (!::CreatePipe(&r, &w, &sa, 0)) return fail(last_error_text());
      err_r.reset(r);
      err_w.reset(w);
      // The launcher's read ends stay here.
      ::SetHandleInformation(out_r.get(), HANDLE_FLAG_INHERIT, 0);
      ::SetHandleInformation(err_r.get(), HANDLE_FLAG_INHERIT, 0);
      in = inheritable_copy(::GetStdHandle(STD_INPUT_HANDLE));
      si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
      si.StartupInfo.hStdInput = in.get();
      si.StartupInfo.hStdOutput = out_w.get();
      si.StartupInfo.hStdError = err_w.get();
      inherited = {out_w.get(), err_w.get()};
      if (in.valid()) inherited.push_back(in.get());
    } else {
      // The launcher's own streams where it has them; otherwise the new console's.
      Handle copies[3] = {inheritable_copy(::GetStdHandle(STD_INPUT_HANDLE)),
                          inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE)),
                          inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE))};
      if (copies[1].valid() || copies[2].valid()) {
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = copies[0].get();
        si.StartupInfo.hStdOutput = copies[1].get();
        si.StartupInfo.hStdError = copies[2].get();
        for (auto& c : copies)
          if (c.valid()) inherited.push_back(c.get());
        in = std::move(copies[0]);
        out_w = std::move(copies[1]);
        err_w = std::move(copies[2]);
      }
    }

    AttributeList attributes;
    DWORD flags = creation_flags(spec);
    if (!inherited.empty()) {
      if (!attributes.init(inherited)) return fail(last_error_text());
      si.lpAttributeList = attributes.get();
      flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(bare ? nullptr : program.c_str(), cmd.data(), nullptr, nullptr, !inherited.empty(), flags,
                          nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi))
      return fail(last_error_text());
    ::CloseHandle(pi.hThread);

    ChildProcess child{ProcessHandle(adopt_handle(pi.hProcess), pi.dwProcessId), std::nullopt, std::nullopt};
    if (!spec.inherit_output) {
      child.stdout_pipe = adopt_handle(out_r.release());
      child.stderr_pipe = adopt_handle(err_r.release());
    }
    return child;  // the write ends close here, so the pipes end with the child
  }
};

}  // namespace

std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args) {
  std::wstring out;
  // The program name is parsed by other rules: no escapes, only quotes around it.
  if (program.find_first_of(L" \t") != std::wstring::npos || program.empty())
    out = L"\"" + program + L"\"";
  else
    out = program;
  for (const auto& a : args) {
    out += L' ';
    append_quoted(out, to_wide(a));
  }
  return out;
}

DWORD creation_flags(const ProcessSpec& spec) { return spec.inherit_output ? CREATE_NEW_CONSOLE : CREATE_NO_WINDOW; }

Result<size_t, std::string> read_pipe(const UniqueFd& pipe, char* data, size_t size) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (::ReadFile(native_handle(pipe), data, want, &got, nullptr)) return static_cast<size_t>(got);
  DWORD err = ::GetLastError();
  if (err == ERROR_BROKEN_PIPE) return size_t{0};
  return fail(error_text(err));
}

}  // namespace windows

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::CloseHandle(windows::native_handle(*this));
  fd_ = fd;
}

Result<ProcessHandle, std::string> ProcessHandle::duplicate() const {
  HANDLE dup = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), windows::native_handle(fd_), ::GetCurrentProcess(), &dup, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return fail(windows::last_error_text());
  return ProcessHandle(windows::adopt_handle(dup), pid_);
}

Result<void, std::string> ProcessHandle::terminate(int exit_code) const {
  if (!::TerminateProcess(windows::native_handle(fd_), static_cast<UINT>(exit_code)))
    return fail(windows::last_error_text());
  return {};
}

Result<bool, std::string> ProcessHandle::wait_for(std::chrono::milliseconds timeout) const {
  auto ms = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, INFINITE - 1));
  switch (::WaitForSingleObject(windows::native_handle(fd_), ms)) {
    case WAIT_OBJECT_0: return true;
    case WAIT_TIMEOUT: return false;
    default: return fail(windows::last_error_text());
  }
}

Result<ProcessExit, std::string> ProcessHandle::wait() const {
  HANDLE h = windows::native_handle(fd_);
  if (::WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0) return fail(windows::last_error_text());
  DWORD code = 0;
  if (!::GetExitCodeProcess(h, &code)) return fail(windows::last_error_text());
  return ProcessExit{static_cast<int>(code)};
}

ProcessLauncher& system_process_launcher() {
  static windows::Win32ProcessLauncher launcher;
  return launcher;
}

}  // namespace hv::platform
