#pragma once
// Shared body of the record fuzz targets: any bytes go through the strict reader; whatever it
// accepts must write back out and read again to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/json/record.hpp"

namespace hv::fuzz {

[[noreturn]] inline void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz invariant broken: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

template <class T>
int fuzz_record(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::from_text<T>(text);
  if (!parsed) {
    if (parsed.error().empty()) broken("refusal without a reason", text);
    return 0;
  }
  const json::Json written = json::to_json(*parsed);
  const std::string compact = json::dump_compact(written);
  auto again = json::from_text<T>(compact);
  if (!again) broken("written record does not read back", again.error());
  if (json::to_json(*again) != written) broken("record changed on the way back", compact);
  (void)json::dump_pretty(written);
  return 0;
}

}  // namespace hv::fuzz
