// Fuzz target: hv::LauncherConfig through the record reader.
#include "config/settings.hpp"
#include "record_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return hv::fuzz::fuzz_record<hv::LauncherConfig>(data, size);
}
