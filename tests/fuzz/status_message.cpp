// Fuzz target: the refusal text built from a status and a body that may hold an ErrorBody.
// The first two bytes are the status; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "core/app_data.hpp"
#include "record_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t status = static_cast<uint16_t>(data[0] << 8 | data[1]);
  std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string message = hv::status_message(status, body);
  // The text goes to the user and into a JSON answer: it must be shown-able.
  if (message.empty()) hv::fuzz::broken("empty refusal text", body);
  if (!hv::is_valid_utf8(message)) hv::fuzz::broken("refusal text is not UTF-8", message);
  if (status >= 500 && status <= 599 && message != "Сервер недоступен, попробуйте позже")
    hv::fuzz::broken("5xx text taken from the body", message);
  return 0;
}
