// What arrives on a kept-alive connection between answers answers nothing: the next request
// gets its own answer, and a status is only ever taken from a real status line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

#include "api/client.hpp"
#include "auth/keyring_fixture.hpp"
#include "auth/session.hpp"
#include "auth/user.hpp"
#include "core/logging/capture.hpp"
#include "support/env.hpp"
#include "support/raw_listener.hpp"

namespace hv {
namespace {

// The server never closes after an answer, so `Content-Length` alone tells the client where the
// body ends. It counts bytes: `{"id":"1","nickname":"First"}` gives 29.
std::string json_answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// An HTTP/1.1 server on 127.0.0.1 that keeps every connection open and answers the requests on
// it in arrival order with `replies` (the last one repeated). The test can write bytes that no
// request asked for on the connection of the latest request.
class KeptAliveServer {
 public:
  // `replies` must hold at least one entry, since the last one is repeated. The port is left at 0
  // so that the system picks a free one, which `getsockname` then reads back. The thread starts
  // last, when the sockets, the pipe and the port are ready.
  explicit KeptAliveServer(std::vector<std::string> replies) : replies_(std::move(replies)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  // The byte in the pipe wakes `poll`, which otherwise waits without limit. Descriptors are closed
  // only after the join, so the thread never works on a closed one, and `conns_` needs no lock by
  // then.
  ~KeptAliveServer() {
    char c = 1;
    (void)::write(stop_[1], &c, 1);
    thread_.join();
    for (const auto& c : conns_) ::close(c.fd);
    ::close(listen_fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Sent whole into the connection before this returns.
  void send_unasked(const std::string& bytes) {
    // The lock keeps these bytes from landing in the middle of an answer that `run()` is sending.
    std::lock_guard lock(mu_);
    // Fails before the first request has been answered, or when the connection of the latest one
    // has been closed.
    ASSERT_GE(latest_fd_, 0);
    ASSERT_EQ(::send(latest_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  int connections() const {
    std::lock_guard lock(mu_);
    // Counts every connection ever accepted and does not go down when one closes, so a reconnect
    // shows as 2.
    return accepted_;
  }

 private:
  struct Conn {
    int fd;
    // Bytes of a request whose head is not complete yet; a head may be spread over several reads.
    std::string in;
  };
  void run() {
    for (;;) {
      // Slot 0 is the stop pipe, slot 1 the listener, and slot i belongs to `conns_[i - 2]`. The
      // list is rebuilt each round because connections come and go.
      std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
      for (const auto& c : conns_) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;
      // Taken only after `poll` returns, so the test can use the server while the thread waits.
      std::lock_guard lock(mu_);
      if (fds[1].revents & POLLIN) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          // Appending keeps the slot numbers of this round valid; the new connection is polled
          // from the next round on.
          conns_.push_back({fd, {}});
          ++accepted_;
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        Conn& c = conns_[i - 2];
        char buf[4096];
        ssize_t n = ::read(c.fd, buf, sizeof buf);
        // Covers both the end of the stream and a read error.
        if (n <= 0) {
          ::close(c.fd);
          if (latest_fd_ == c.fd) latest_fd_ = -1;
          // Only marked here and erased after the loop, because erasing now would shift the
          // entries behind it away from their slots.
          c.fd = -1;
          continue;
        }
        c.in.append(buf, static_cast<size_t>(n));
        // One read may complete several requests, and each gets its own answer in order.
        for (size_t end; (end = c.in.find("\r\n\r\n")) != std::string::npos;) {
          c.in.erase(0, end + 4);  // requests without a body
          // The counter runs across all connections: with two replies, requests take entries 0, 1,
          // 1 and so on, even when the second request comes over a new connection.
          const std::string& reply = replies_[std::min(answered_++, replies_.size() - 1)];
          (void)::send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
          latest_fd_ = c.fd;
        }
      }
      std::erase_if(conns_, [](const Conn& c) { return c.fd < 0; });
    }
  }

  std::vector<std::string> replies_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  // Guards the connection list, the counters and `latest_fd_`. It is mutable so that the const
  // `connections()` can lock it.
  mutable std::mutex mu_;
  std::vector<Conn> conns_;
  size_t answered_ = 0;
  int accepted_ = 0;
  int latest_fd_ = -1;
};

class KeptAliveTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)end_session(); }
  // Ends the session while the keyring sandbox still exists, as members are destroyed only after
  // `TearDown`.
  void TearDown() override { (void)end_session(); }
  Session signed_in(const std::string& token) {
    auto s = begin_session(token);
    EXPECT_TRUE(s.ok());
    return *s;
  }

  test::TempAppData appdata;
  test::KeyringSandbox keyring;
  log::Capture logs;
};

TEST_F(KeptAliveTest, BytesNobodyAskedForAreNeverTheNextAnswer) {
  const std::string intruder = R"({"id":"9","nickname":"Intruder"})";
  struct Case {
    const char* name;
    std::string unasked;
  };
  // The last two rows are complete, well-formed answers, so parsing alone could not tell them from
  // the real one.
  const Case cases[] = {
      {"a stray line break", "\r\n"},
      {"a stray byte", "x"},
      {"an unsolicited 401", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n"},
      {"an unsolicited profile", json_answer(intruder)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case starts again at the first reply and at zero connections. "Second"
    // can only come from the answer to the second request.
    KeptAliveServer server({json_answer(R"({"id":"1","nickname":"First"})"), json_answer(R"({"id":"2","nickname":"Second"})")});
    test::EnvGuard base("LAUNCHER_API_BASE", server.url());
    auto session = signed_in("tok-kept");
    logs.clear();
    auto first = authed_get<User>("/api/launcher/me", session);
    ASSERT_TRUE(first.ok()) << first.error().diagnostic();
    EXPECT_EQ(first->nickname, "First");

    server.send_unasked(c.unasked);
    auto second = authed_get<User>("/api/launcher/me", session);
    EXPECT_TRUE(second.ok()) << second.error().diagnostic();
    if (second) {
      EXPECT_EQ(second->nickname, "Second");
    }
    // Had the unsolicited 401 been taken as the answer, the token would have been removed.
    EXPECT_EQ(keyring.store->stored(), "tok-kept");
    EXPECT_FALSE(logs.find("api: token rejected, ending the session"));
    EXPECT_EQ(server.connections(), 2);  // the connection that held them was closed, not reused
  }
}

TEST_F(KeptAliveTest, ConnectionsWithNothingUnaskedAreStillReused) {
  KeptAliveServer server({json_answer(R"({"id":"1","nickname":"First"})")});
  test::EnvGuard base("LAUNCHER_API_BASE", server.url());
  auto session = signed_in("tok-kept");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(authed_get<User>("/api/launcher/me", session).ok());
  // The counterpart of the test above: a client that simply opened a connection for every request
  // would pass there but count 3 here.
  EXPECT_EQ(server.connections(), 1);
}

// Lines that merely start like a status line, in the headers or the trailers of a 200 answer,
// are no status: the answer is read and the session goes on.
TEST_F(KeptAliveTest, StatusComesOnlyFromTheStatusLine) {
  const std::string user = R"({"id":"1","nickname":"Steve"})";
  struct Case {
    const char* name;
    std::string reply;
  };
  const Case cases[] = {
      // (a header or trailer line must hold a colon, or the client refuses the answer)
      {"a header line", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nHTTP/1.1 401 Unauthorized: yes\r\n"
                        "Content-Length: " + std::to_string(user.size()) + "\r\n\r\n" + user},
      {"a trailer line", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             [&] {
                               // A chunk size is written in hexadecimal: the 29 bytes of `user`
                               // become "1d".
                               char size[16];
                               std::snprintf(size, sizeof size, "%zx", user.size());
                               return std::string(size);
                             }() + "\r\n" + user + "\r\n0\r\nHTTP/1.1 401 Unauthorized: yes\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::RawListener server(c.reply, test::RawListener::After::Close);
    test::EnvGuard base("LAUNCHER_API_BASE", "http://127.0.0.1:" + std::to_string(server.port()));
    auto session = signed_in("tok-lines");
    logs.clear();
    auto got = authed_get<User>("/api/launcher/me", session);
    EXPECT_TRUE(got.ok()) << got.error().diagnostic();
    if (got) {
      EXPECT_EQ(got->nickname, "Steve");
    }
    // Taking the 401 from the header or trailer line would have ended the session and removed this
    // token.
    EXPECT_EQ(keyring.store->stored(), "tok-lines");
    EXPECT_FALSE(logs.find("api: token rejected, ending the session"));
  }
}

}  // namespace
}  // namespace hv
