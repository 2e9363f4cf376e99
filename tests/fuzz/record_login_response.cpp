// Fuzz target: hv::LoginResponse through the record reader.
#include "auth/service.hpp"
#include "record_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return hv::fuzz::fuzz_record<hv::LoginResponse>(data, size);
}
