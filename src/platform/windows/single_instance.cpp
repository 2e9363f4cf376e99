// One running launcher per user session on Windows. The first start creates a named mutex
// and serves a named pipe beside it; a later start finds the mutex there, connects to the
// pipe, hands over its arguments and working folder and ends. Both names carry a key of the
// folder and the name of the options, so separate folders are separate instances. The pipe is
// the first instance of its name (nobody can serve it before us), refuses remote clients, and
// keeps the system's default security: only its creator may write to it.
//
// Hand-over message: u32 count, then count+1 strings (the arguments, then the folder), each a
// u32 byte length and its UTF-8 bytes; little-endian. The answer is "ok".
#include "platform/single_instance.hpp"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/windows/handle.hpp"
#include "platform/windows/text.hpp"

namespace hv::platform {
namespace {
using windows::Handle;
using windows::last_error_text;
using windows::to_utf8;
using windows::to_wide;

constexpr uint32_t kMaxMessage = 64 * 1024;
constexpr auto kHandOverTime = std::chrono::seconds(2);
constexpr DWORD kIoTimeoutMs = 1500;

// FNV-1a of the folder as the system compares it (case-insensitive).
std::wstring instance_key(const std::filesystem::path& dir, const std::string& name) {
  std::wstring text = dir.wstring();
  ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  uint64_t h = 1469598103934665603ull;
  for (wchar_t c : text) {
    h ^= static_cast<uint16_t>(c);
    h *= 1099511628211ull;
  }
  wchar_t hex[17];
  swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(h));
  return to_wide(name) + L"-" + hex;
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string encode(const SecondStart& s) {
  std::string body;
  put_u32(body, static_cast<uint32_t>(s.args.size()));
  auto put_text = [&](const std::string& t) {
    put_u32(body, static_cast<uint32_t>(t.size()));
    body += t;
  };
  for (const auto& a : s.args) put_text(a);
  put_text(s.cwd);
  std::string out;
  put_u32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

std::optional<SecondStart> decode(std::string_view body) {
  size_t pos = 0;
  auto get_u32 = [&]() -> std::optional<uint32_t> {
    if (body.size() - pos < 4) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(body[pos + i])) << (8 * i);
    pos += 4;
    return v;
  };
  auto get_text = [&]() -> std::optional<std::string> {
    auto n = get_u32();
    if (!n || body.size() - pos < *n) return std::nullopt;
    std::string t(body.substr(pos, *n));
    pos += *n;
    return t;
  };
  auto count = get_u32();
  if (!count || *count > kMaxMessage) return std::nullopt;
  SecondStart s;
  for (uint32_t i = 0; i < *count; ++i) {
    auto t = get_text();
    if (!t) return std::nullopt;
    s.args.push_back(std::move(*t));
  }
  auto cwd = get_text();
  if (!cwd || pos != body.size()) return std::nullopt;
  s.cwd = std::move(*cwd);
  return s;
}

// One overlapped transfer on `pipe`, waited for at most kIoTimeoutMs (or until `stop`).
bool transfer(HANDLE pipe, bool read, char* data, DWORD size, HANDLE stop = nullptr) {
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return false;
  DWORD done = 0;
  while (done < size) {
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    ::ResetEvent(ov.hEvent);
    BOOL ok = read ? ::ReadFile(pipe, data + done, size - done, nullptr, &ov)
                   : ::WriteFile(pipe, data + done, size - done, nullptr, &ov);
    if (!ok && ::GetLastError() != ERROR_IO_PENDING) return false;
    HANDLE waits[2] = {ov.hEvent, stop};
    DWORD w = ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, kIoTimeoutMs);
    DWORD n = 0;
    if (w != WAIT_OBJECT_0) {
      ::CancelIoEx(pipe, &ov);
      ::GetOverlappedResult(pipe, &ov, &n, TRUE);  // the buffer is ours again
      return false;
    }
    if (!::GetOverlappedResult(pipe, &ov, &n, FALSE) || n == 0) return false;
    done += n;
  }
  return true;
}

enum class HandOver { Done, NoListener, NoAnswer };

HandOver hand_over(const std::wstring& pipe_name, const SecondStart& self) {
  Handle pipe;
  for (int tries = 0; tries < 3 && !pipe.valid(); ++tries) {
    pipe.reset(::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe.valid()) break;
    DWORD err = ::GetLastError();
    if (err != ERROR_PIPE_BUSY) return HandOver::NoListener;
    ::WaitNamedPipeW(pipe_name.c_str(), kIoTimeoutMs);  // another start is being served
  }
  if (!pipe.valid()) return HandOver::NoAnswer;
  std::string message = encode(self);
  if (!transfer(pipe.get(), false, message.data(), static_cast<DWORD>(message.size()))) return HandOver::NoAnswer;
  char answer[2];
  if (!transfer(pipe.get(), true, answer, 2) || std::memcmp(answer, "ok", 2) != 0) return HandOver::NoAnswer;
  return HandOver::Done;
}

// What the listener thread works on. The thread holds its own reference, so a release from
// inside the callback (which detaches the thread) leaves nothing dangling.
struct Listener {
  Handle mutex, pipe, stop;
  std::function<void(SecondStart)> on_second;
  std::atomic<bool> done{false};

  void run() {
    Handle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (!done && connected.valid()) {
      OVERLAPPED ov{};
      ov.hEvent = connected.get();
      ::ResetEvent(ov.hEvent);
      BOOL ok = ::ConnectNamedPipe(pipe.get(), &ov);
      DWORD err = ok ? ERROR_PIPE_CONNECTED : ::GetLastError();
      if (err == ERROR_IO_PENDING) {
        HANDLE waits[2] = {ov.hEvent, stop.get()};
        DWORD w = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        DWORD n = 0;
        if (w != WAIT_OBJECT_0) {
          ::CancelIoEx(pipe.get(), &ov);
          ::GetOverlappedResult(pipe.get(), &ov, &n, TRUE);
          break;
        }
        err = ::GetOverlappedResult(pipe.get(), &ov, &n, FALSE) ? ERROR_PIPE_CONNECTED : ::GetLastError();
      }
      if (err == ERROR_PIPE_CONNECTED) serve();
      ::DisconnectNamedPipe(pipe.get());
    }
    // The pipe goes first: once the mutex is gone a new instance may serve the same name.
    pipe.reset();
    mutex.reset();
  }

  void serve() {
    char size_bytes[4];
    if (!transfer(pipe.get(), true, size_bytes, 4, stop.get())) return;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= static_cast<uint32_t>(static_cast<unsigned char>(size_bytes[i])) << (8 * i);
    if (size > kMaxMessage) return;
    std::string body(size, '\0');
    if (size > 0 && !transfer(pipe.get(), true, body.data(), size, stop.get())) return;
    auto start = decode(body);
    if (!start) return;
    char ok[2] = {'o', 'k'};
    if (!transfer(pipe.get(), false, ok, 2, stop.get())) return;
    ::FlushFileBuffers(pipe.get());
    if (on_second) on_second(std::move(*start));
  }
};

class WindowsSingleInstance final : public SingleInstance {
 public:
  explicit WindowsSingleInstance(Role role) : role_(role), listener_(std::make_shared<Listener>()) {}
  explicit WindowsSingleInstance(std::shared_ptr<Listener> listener)
      : role_(Role::First), listener_(std::move(listener)) {
    thread_ = std::thread([l = listener_] { l->run(); });
  }
  ~WindowsSingleInstance() override { release(); }

  Role role() const override { return role_; }
  bool released() const override { return role_ == Role::Second || listener_->done; }

  void release() override {
    std::lock_guard lk(mu_);
    if (role_ == Role::Second || listener_->done) return;
    listener_->done = true;
    ::SetEvent(listener_->stop.get());
    if (!thread_.joinable()) return;
    // A callback may release from the listener thread itself; it then ends on its own, and
    // gives up the pipe and the mutex as soon as the callback has returned.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

 private:
  Role role_;
  std::shared_ptr<Listener> listener_;
  std::thread thread_;
  std::mutex mu_;
};

}  // namespace

Result<std::filesystem::path, std::string> runtime_folder() {
  // The user's own temporary folder (%TEMP%); the kernel objects themselves live in the
  // session's namespace.
  wchar_t buffer[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return fail(last_error_text());
  return std::filesystem::path(std::wstring(buffer, n));
}

Result<std::unique_ptr<SingleInstance>, std::string> SingleInstance::start(SingleInstanceOptions options) {
  std::filesystem::path dir = options.dir;
  if (dir.empty()) {
    auto rt = runtime_folder();
    if (!rt) return fail(rt.error());
    dir = rt.value();
  }
  const std::wstring key = instance_key(dir, options.name);
  const std::wstring mutex_name = L"Local\\" + key;
  const std::wstring pipe_name = L"\\\\.\\pipe\\" + key;

  const auto deadline = std::chrono::steady_clock::now() + kHandOverTime;
  while (true) {
    Handle mutex(::CreateMutexW(nullptr, FALSE, mutex_name.c_str()));
    if (!mutex.valid()) return fail("cannot create the instance mutex: " + last_error_text());
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      Handle pipe(::CreateNamedPipeW(pipe_name.c_str(),
                                     PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                     4096, 4096, 0, nullptr));
      if (!pipe.valid()) return fail("cannot serve " + to_utf8(pipe_name) + ": " + last_error_text());
      auto listener = std::make_shared<Listener>();
      listener->stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!listener->stop.valid()) return fail(last_error_text());
      listener->mutex = std::move(mutex);
      listener->pipe = std::move(pipe);
      listener->on_second = std::move(options.on_second_start);
      return std::unique_ptr<SingleInstance>(new WindowsSingleInstance(std::move(listener)));
    }
    mutex.reset();  // not ours: our handle must not keep it alive
    // Another process holds the mutex; it may still be setting up its pipe.
    switch (hand_over(pipe_name, options.self)) {
      case HandOver::Done: return std::unique_ptr<SingleInstance>(new WindowsSingleInstance(Role::Second));
      case HandOver::NoAnswer: return fail(std::string("the running instance did not answer"));
      case HandOver::NoListener: break;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return fail(std::string("another instance holds the lock but does not listen"));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace hv::platform
