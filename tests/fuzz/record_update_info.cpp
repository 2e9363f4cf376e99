// Fuzz target: hv::UpdateInfo through the record reader.
#include "record_fuzz.hpp"
#include "updater/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return hv::fuzz::fuzz_record<hv::UpdateInfo>(data, size);
}
