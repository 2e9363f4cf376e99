// The presence transport against a real named pipe server in this process. Wine gives every
// run a private prefix, so the pipe names cannot meet a real chat application.
#include "platform/presence_pipe.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/windows/handle.hpp"

namespace hv::platform {
namespace {
using namespace std::chrono_literals;
using windows::Handle;

const std::vector<std::filesystem::path> kPipes = presence_endpoint_dirs();

// One instance of \\.\pipe\discord-ipc-N, waiting for its client.
Handle make_server(int n) {
  std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(n);
  return Handle(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                                   4096, 4096, 0, nullptr));
}

std::string read_n(HANDLE h, size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    DWORD got = 0;
    if (!::ReadFile(h, out.data() + done, static_cast<DWORD>(n - done), &got, nullptr) || got == 0) break;
    done += got;
  }
  out.resize(done);
  return out;
}

TEST(WindowsPresencePipe, EndpointIsThePipeNamespace) {
  ASSERT_EQ(kPipes.size(), 1u);
  EXPECT_EQ(kPipes[0].wstring(), L"\\\\?\\pipe");
  EXPECT_EQ(own_process_id(), static_cast<int64_t>(::GetCurrentProcessId()));
}

TEST(WindowsPresencePipe, NoApplicationMeansNoPipe) {
  auto pipe = open_presence_pipe(kPipes);
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), "no discord-ipc pipe in \\\\?\\pipe");
}

TEST(WindowsPresencePipe, ExchangesBytesWithTheFirstPipeThatAnswers) {
  auto server = make_server(2);  // 0 and 1 are not there: the search goes on
  ASSERT_TRUE(server.valid());
  std::string received;
  std::thread peer([&] {
    ::ConnectNamedPipe(server.get(), nullptr);
    received = read_n(server.get(), 9);
    DWORD written = 0;
    ::WriteFile(server.get(), "answer", 6, &written, nullptr);
    ::FlushFileBuffers(server.get());
    ::DisconnectNamedPipe(server.get());
  });
  auto pipe = open_presence_pipe(kPipes);
  ASSERT_TRUE(pipe) << pipe.error();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  ASSERT_TRUE((*pipe)->write_all("handshake", deadline));
  auto answer = (*pipe)->read_exact(6, deadline);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "answer");
  // The peer has gone: the next read ends the stream.
  auto more = (*pipe)->read_exact(1, deadline);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(), "connection closed by peer");
  peer.join();
  EXPECT_EQ(received, "handshake");

  (*pipe)->close();
  (*pipe)->close();  // harmless
  EXPECT_FALSE((*pipe)->write_all("x", deadline));
}

TEST(WindowsPresencePipe, ASilentPeerRunsIntoTheDeadline) {
  auto server = make_server(0);
  ASSERT_TRUE(server.valid());
  std::atomic<bool> done{false};
  std::thread peer([&] {
    ::ConnectNamedPipe(server.get(), nullptr);
    while (!done) std::this_thread::sleep_for(10ms);
  });
  auto pipe = open_presence_pipe(kPipes);
  ASSERT_TRUE(pipe) << pipe.error();
  auto start = std::chrono::steady_clock::now();
  auto answer = (*pipe)->read_exact(8, start + 300ms);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "timed out waiting for an answer");
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 5s);
  // The cancelled read left the connection usable.
  EXPECT_TRUE((*pipe)->write_all("ping", std::chrono::steady_clock::now() + 5s));
  done = true;
  peer.join();
}

}  // namespace
}  // namespace hv::platform
