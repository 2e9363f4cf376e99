#pragma once
// A stand-in for the chat application's end of the presence connection: a real Unix socket
// that speaks the frame protocol, records every frame it receives, answers the handshake
// with READY and every command with a reply, and can vanish.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json/strict_parse.hpp"
#include "discord/ipc_frame.hpp"

namespace hv::test {

struct PeerFrame {
  uint32_t opcode = 0;
  std::string raw;  // the payload as received
  json::Json json;  // parsed payload (null when it is not JSON)
};

class PresencePeer {
 public:
  struct Options {
    bool answer_handshake = true;
    // Sent before READY: a ping the client must answer with a pong of the same payload.
    std::optional<std::string> ping_payload;
    // When set, sent instead of READY (raw bytes, header included).
    std::optional<std::string> handshake_reply;
    // When set, the payload of every command's reply; else the usual answer.
    std::optional<std::string> command_reply;
  };

  PresencePeer(std::filesystem::path socket_path, Options options)
      : path_(std::move(socket_path)), options_(std::move(options)) {
    std::filesystem::create_directories(path_.parent_path());
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(listen_fd_, 4) != 0)
      throw std::runtime_error("peer: cannot listen on " + path_.string() + ": " + std::strerror(errno));
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("peer: pipe failed");
    thread_ = std::thread([this] { serve(); });
  }
  explicit PresencePeer(std::filesystem::path socket_path) : PresencePeer(std::move(socket_path), Options{}) {}
  ~PresencePeer() { vanish(); }

  // Stops listening, closes every connection and removes the socket file.
  void vanish() {
    {
      std::lock_guard lk(mu_);
      if (stopping_) return;
      stopping_ = true;
    }
    cv_.notify_all();
    poke();
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    std::filesystem::remove(path_);
  }

  // While held, replies to commands wait (the client is then blocked reading its answer).
  void hold_replies(bool hold) {
    {
      std::lock_guard lk(mu_);
      hold_ = hold;
    }
    cv_.notify_all();
  }

  std::vector<PeerFrame> frames() const {
    std::lock_guard lk(mu_);
    return frames_;
  }
  // The SET_ACTIVITY commands received so far.
  std::vector<json::Json> activities() const {
    std::vector<json::Json> out;
    for (const auto& f : frames())
      if (f.opcode == 1 && f.json.is_object() && f.json.value("cmd", "") == "SET_ACTIVITY") out.push_back(f.json);
    return out;
  }
  int connections() const {
    std::lock_guard lk(mu_);
    return connections_;
  }
  // Waits until `pred` holds for the frames received, up to `timeout`.
  bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::milliseconds(20));
    }
    return true;
  }
  bool wait_for_activities(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    return wait_until([&] { return activities().size() >= n; }, timeout);
  }

 private:
  void poke() {
    char c = 1;
    (void)!::write(wake_[1], &c, 1);
  }
  bool stopping() {
    std::lock_guard lk(mu_);
    return stopping_;
  }
  // Waits until fd is readable; false when the peer is stopping.
  bool wait_readable(int fd) {
    for (;;) {
      if (stopping()) return false;
      pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0 && errno != EINTR) return false;
      if (p[1].revents != 0) {
        char buf[64];
        while (::read(wake_[0], buf, sizeof buf) > 0) {
        }
        continue;
      }
      if (p[0].revents != 0) return true;
    }
  }
  bool read_exact(int fd, std::string& out, size_t n) {
    out.assign(n, '\0');
    size_t done = 0;
    while (done < n) {
      if (!wait_readable(fd)) return false;
      ssize_t r = ::recv(fd, out.data() + done, n - done, 0);
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }
  static void send_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void record(uint32_t opcode, const std::string& raw) {
    PeerFrame f{opcode, raw, json::Json::parse(raw, nullptr, false)};
    if (f.json.is_discarded()) f.json = nullptr;
    {
      std::lock_guard lk(mu_);
      frames_.push_back(std::move(f));
    }
    cv_.notify_all();
  }

  void serve() {
    while (wait_readable(listen_fd_)) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      {
        std::lock_guard lk(mu_);
        ++connections_;
      }
      cv_.notify_all();
      serve_connection(fd);
      ::close(fd);
    }
  }

  void serve_connection(int fd) {
    std::string head, body;
    while (read_exact(fd, head, discord::kFrameHeaderSize)) {
      auto h = discord::decode_frame_header(head);
      if (!read_exact(fd, body, h.length)) return;
      record(h.opcode, body);
      if (h.opcode == 0) {
        if (!options_.answer_handshake) continue;
        if (options_.ping_payload) send_all(fd, discord::encode_frame(discord::Opcode::Ping, *options_.ping_payload));
        send_all(fd, options_.handshake_reply.value_or(discord::encode_frame(discord::Opcode::Frame, kReady)));
      } else if (h.opcode == 1) {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return !hold_ || stopping_; });
        if (stopping_) return;
        lk.unlock();
        send_all(fd, discord::encode_frame(discord::Opcode::Frame, options_.command_reply.value_or(reply_to(body))));
      } else if (h.opcode == 2) {
        return;
      }
    }
  }

  static std::string reply_to(const std::string& command) {
    auto in = json::Json::parse(command, nullptr, false);
    json::Json out = {{"cmd", in.value("cmd", "")},
                      {"data", in.contains("args") ? in["args"].value("activity", json::Json()) : json::Json()},
                      {"evt", nullptr},
                      {"nonce", in.value("nonce", "")}};
    return out.dump();
  }

  static constexpr const char* kReady =
      R"({"cmd":"DISPATCH","data":{"v":1,"config":{"cdn_host":"cdn.example","api_endpoint":"//api.example"},)"
      R"("user":{"id":"1","username":"peer"}},"evt":"READY","nonce":null})";

  std::filesystem::path path_;
  Options options_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  bool hold_ = false;
  int connections_ = 0;
  std::vector<PeerFrame> frames_;
};

}  // namespace hv::test
