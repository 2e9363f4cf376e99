// Fuzz target: hv::User through the record reader.
#include "auth/user.hpp"
#include "record_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return hv::fuzz::fuzz_record<hv::User>(data, size);
}
