// The presence transport over the chat application's named pipe \\?\pipe\discord-ipc-N. The
// pipe is opened for overlapped I/O and every read and write waits with the caller's deadline,
// so a peer that stops answering cannot hold the presence thread; an I/O that outlasts it is
// cancelled before its buffer goes away.
#include "platform/presence_pipe.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/windows/handle.hpp"
#include "platform/windows/text.hpp"

namespace hv::platform {
namespace {
namespace fs = std::filesystem;
using windows::Handle;

DWORD remaining_ms(PresenceDeadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  // Round up so a wait never ends a hair before the deadline and then spins.
  return static_cast<DWORD>(std::min<long long>(left.count() + 1, 1 << 30));
}

class NamedPresencePipe : public PresencePipe {
 public:
  NamedPresencePipe(Handle pipe, Handle event) : pipe_(std::move(pipe)), event_(std::move(event)) {}
  ~NamedPresencePipe() override { close(); }

  Result<void, std::string> write_all(std::string_view bytes, PresenceDeadline deadline) override {
    if (!pipe_.valid()) return fail(std::string("connection is closed"));
    size_t done = 0;
    while (done < bytes.size()) {
      auto chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
      auto n = transfer(false, const_cast<char*>(bytes.data() + done), chunk, deadline, "writing to the connection");
      if (!n) return fail(std::move(n.error()));
      done += *n;
    }
    return {};
  }

  Result<std::string, std::string> read_exact(size_t count, PresenceDeadline deadline) override {
    if (!pipe_.valid()) return fail(std::string("connection is closed"));
    std::string out(count, '\0');
    size_t done = 0;
    while (done < count) {
      auto chunk = static_cast<DWORD>(std::min<size_t>(count - done, 1 << 20));
      auto n = transfer(true, out.data() + done, chunk, deadline, "waiting for an answer");
      if (!n) return fail(std::move(n.error()));
      done += *n;
    }
    return out;
  }

  void close() override { pipe_.reset(); }

 private:
  // One overlapped ReadFile or WriteFile, waited for until the deadline.
  Result<DWORD, std::string> transfer(bool read, char* data, DWORD size, PresenceDeadline deadline, const char* what) {
    OVERLAPPED ov{};
    ov.hEvent = event_.get();
    ::ResetEvent(ov.hEvent);
    BOOL ok = read ? ::ReadFile(pipe_.get(), data, size, nullptr, &ov) : ::WriteFile(pipe_.get(), data, size, nullptr, &ov);
    if (!ok && ::GetLastError() != ERROR_IO_PENDING) return fail(io_error(::GetLastError()));
    DWORD wait = ::WaitForSingleObject(ov.hEvent, remaining_ms(deadline));
    DWORD n = 0;
    if (wait != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe_.get(), &ov);
      // The buffer stays alive until the system has let go of it.
      if (::GetOverlappedResult(pipe_.get(), &ov, &n, TRUE)) return n;  // finished just in time
      if (wait == WAIT_TIMEOUT) return fail(std::string("timed out ") + what);
      return fail(windows::last_error_text());
    }
    if (!::GetOverlappedResult(pipe_.get(), &ov, &n, FALSE)) return fail(io_error(::GetLastError()));
    if (read && n == 0) return fail(std::string("connection closed by peer"));
    return n;
  }

  static std::string io_error(DWORD err) {
    if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_NO_DATA)
      return "connection closed by peer";
    return windows::error_text(err);
  }

  Handle pipe_;
  Handle event_;
};

}  // namespace

std::vector<fs::path> presence_endpoint_dirs() { return {fs::path(L"\\\\?\\pipe")}; }

Result<std::unique_ptr<PresencePipe>, std::string> open_presence_pipe(const std::vector<fs::path>& dirs) {
  std::string last_error;  // the last failure other than "no such endpoint"
  for (const auto& dir : dirs) {
    for (int i = 0; i < 10; ++i) {
      std::wstring name = dir.wstring();
      if (!name.empty() && name.back() != L'\\') name += L'\\';
      name += L"discord-ipc-" + std::to_wstring(i);
      Handle pipe(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr));
      if (!pipe.valid()) {
        DWORD err = ::GetLastError();
        // Busy: every instance of that pipe is taken; it counts as a failure of that endpoint.
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
          last_error = windows::to_utf8(name) + ": " + windows::error_text(err);
        continue;
      }
      Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!event.valid()) return fail(windows::last_error_text());
      return std::unique_ptr<PresencePipe>(std::make_unique<NamedPresencePipe>(std::move(pipe), std::move(event)));
    }
  }
  if (!last_error.empty()) return fail(std::move(last_error));
  std::string where;
  for (const auto& dir : dirs) where += (where.empty() ? "" : ", ") + windows::to_utf8(dir.wstring());
  return fail("no discord-ipc pipe in " + where);
}

int64_t own_process_id() { return static_cast<int64_t>(::GetCurrentProcessId()); }

}  // namespace hv::platform
