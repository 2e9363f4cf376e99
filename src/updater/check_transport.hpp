#pragma once
// The update check's exchange with the service: the address, one anonymous GET, and the
// text of a refusal.
#include <cstdint>
#include <optional>
#include <string>

#include "config/settings.hpp"
#include "core/error.hpp"

namespace hv::updater {

struct Answer {
  long status = 0;
  std::string body;
  std::optional<NetworkError> body_error;  // the body could not be read whole
};

// The service's base address joined with `path`.
std::string update_check_url(const ApiSettings& settings, const std::string& path);

// GET without a token; a transport failure is logged and returned as Network.
LResult<Answer> anonymous_get(const std::string& url);

// The Russian text for a refused answer.
std::string rejected_message(uint16_t status, const std::string& body);

}  // namespace hv::updater
