/*
 * Keeps one shared presence state and mirrors it to the chat application from a background thread.
 * The setters change the state, raise its version and wake the loop; the loop takes a snapshot,
 * connects if needed, sends the activity, reads the answer, then sleeps until the version moves or
 * its wait runs out. The setters do no pipe work, so a slow or absent application does not hold up
 * their callers. The client belongs to the loop alone and needs no lock.
 */
#include "discord/presence.hpp"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <thread>

#include "core/logging/log.hpp"
#include "discord/ipc_client.hpp"
#include "platform/presence_pipe.hpp"
#include "platform/thread_name.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::discord";

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Presence::Presence() { state_.start = unix_now(); }

void Presence::set_playing(std::string_view details, std::string_view server_name) {
  {
    // Text, start and version change under one lock, so a snapshot never pairs old text with a new
    // version.
    std::lock_guard lk(mu_);
    state_.details = std::string(details);
    state_.state = fmt::format("Играет на {}", server_name);
    state_.start = unix_now();
    ++state_.version;
  }
  changed_.notify_all();
}

void Presence::set_idle() {
  {
    std::lock_guard lk(mu_);
    state_.details = std::string(kPresenceIdleDetails);
    state_.state.reset();
    // start stays: after a game it still holds the time that game started.
    ++state_.version;
  }
  changed_.notify_all();
}

PresenceState Presence::snapshot() const {
  std::lock_guard lk(mu_);
  return state_;
}

void Presence::wait_for_change(uint64_t seen, std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
  std::unique_lock lk(mu_);
  // The version test also catches a change made before the wait began: with seen 3 and the version
  // now 4, it returns at once.
  changed_.wait_until(lk, stop, deadline, [&] { return state_.version != seen; });
}

Presence& PresenceCell::operator*() const {
  // Never destroyed: the detached presence thread may still wait on it while the process exits.
  static Presence* presence = new Presence();
  return *presence;
}

void set_presence_playing(std::string_view details, std::string_view server_name) {
  PRESENCE->set_playing(details, server_name);
}

void set_presence_idle() { PRESENCE->set_idle(); }

void discord_presence_loop(Presence& presence, const PresenceLoopOptions& options) {
  std::unique_ptr<discord::IpcClient> client;
  while (!options.stop.stop_requested()) {
    // Taken before any pipe work, so a change made meanwhile differs from seen and goes out in the
    // next round; several such changes merge into one.
    PresenceState copy = presence.snapshot();
    const uint64_t seen = copy.version;

    if (!client) {
      auto fresh = std::make_unique<discord::IpcClient>(options.client_id, options.endpoint_dirs, options.io_timeout);
      if (auto r = fresh->connect(); r) {
        log::info(kTarget, "discord: connected");
        // Only a connected client is kept; a failed one is destroyed here and the next round
        // builds another.
        client = std::move(fresh);
      } else {
        log::debug(kTarget, fmt::format("discord: not available: {}", r.error()));
      }
    }

    if (client) {
      discord::Activity activity{copy.details, copy.state, copy.start, std::string(kPresenceLargeImage)};
      auto sent = client->set_activity(activity);
      // Reading the answer keeps answers from piling up in the pipe and shows when the peer has
      // closed.
      if (sent) sent = client->read_message();
      if (!sent) {
        log::info(kTarget, fmt::format("discord: connection lost: {}", sent.error()));
        (void)client->close();
        client.reset();
      }
    }

    // A lost connection leaves client null, so retry_wait applies; a state change ends either wait
    // early.
    auto wait = client ? options.refresh_wait : options.retry_wait;
    presence.wait_for_change(seen, std::chrono::steady_clock::now() + wait, options.stop);
  }
  if (client) (void)client->close();
}

void run_discord_rpc() {
  PresenceLoopOptions options;
  options.endpoint_dirs = platform::presence_endpoint_dirs();
  discord_presence_loop(*PRESENCE, options);
}

void start_discord_presence(const std::function<void(std::function<void()>)>& start_thread) {
  try {
    // Captures nothing, so it may outlive this call; the try covers only the start, not the loop
    // on its own thread.
    start_thread([] {
      platform::set_current_thread_name(kPresenceThreadName);
      run_discord_rpc();
    });
  } catch (const std::exception& e) {
    log::error(kTarget, fmt::format("discord: failed to start thread: {}", e.what()));
  }
}

void start_discord_presence() {
  // Detached at once, because destroying a joinable std::thread terminates the process.
  start_discord_presence([](std::function<void()> body) { std::thread(std::move(body)).detach(); });
}

}  // namespace hv
