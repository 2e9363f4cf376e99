#pragma once
// The launch and the game-wait thread switch the chat presence between playing and idle.
// The presence module lives in discord/presence.hpp; these two calls reach it from here.
#include <string>

#if __has_include("discord/presence.hpp")
#include "discord/presence.hpp"
#define HV_LAUNCHER_HAS_PRESENCE 1
#endif

namespace hv::launcher {

inline void presence_playing(const std::string& nickname, const std::string& server_name) {
#ifdef HV_LAUNCHER_HAS_PRESENCE
  set_presence_playing(nickname, server_name);
#else
  (void)nickname;
  (void)server_name;
#endif
}

inline void presence_idle() {
#ifdef HV_LAUNCHER_HAS_PRESENCE
  set_presence_idle();
#endif
}

}  // namespace hv::launcher
