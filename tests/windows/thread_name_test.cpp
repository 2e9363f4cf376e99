/*
 * Names a thread and reads the name back from the system. This runs on a thread of its own, so the
 * test runner's thread keeps its name, and the results are compared only after join.
 */
#include "platform/thread_name.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

namespace hv::platform {
namespace {

std::wstring description_of(HANDLE thread) {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // Looked up at run time because older Windows lacks the function; the marker text returned then
  // makes the comparison fail readably.
  auto get = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get == nullptr) return L"<no thread names>";
  PWSTR text = nullptr;
  if (FAILED(get(thread, &text))) return L"<failed>";
  // Copied first, since the system's buffer is freed next.
  std::wstring out = text;
  ::LocalFree(text);
  return out;
}

TEST(WindowsThreadName, NamesTheCallingThreadInFull) {
  std::wstring seen_short, seen_long;
  std::thread t([&] {
    set_current_thread_name("discord-rpc");
    seen_short = description_of(::GetCurrentThread());
    set_current_thread_name("a-name-longer-than-fifteen");  // Windows keeps every character
    seen_long = description_of(::GetCurrentThread());
  });
  t.join();
  EXPECT_EQ(seen_short, L"discord-rpc");
  EXPECT_EQ(seen_long, L"a-name-longer-than-fifteen");
}

}  // namespace
}  // namespace hv::platform
