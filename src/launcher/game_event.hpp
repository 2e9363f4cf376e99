#pragma once
// The payload of game_launched and game_exited, also handed to the mods folder monitor.
#include <cstdint>
#include <string>

#include "core/json/strict_parse.hpp"

namespace hv::launcher {

struct GameEventPayload {
  uint32_t pid = 0;
  std::string server_id;
  std::string server_name;
};

// {"pid": number, "serverId": text, "serverName": text}, in that order.
inline json::Json game_event_payload(const GameEventPayload& p) {
  json::Json j = json::Json::object();
  j["pid"] = p.pid;
  j["serverId"] = p.server_id;
  j["serverName"] = p.server_name;
  return j;
}

}  // namespace hv::launcher
