// Fuzz target: std::vector<hv::Server> through the record reader.
#include "servers/records.hpp"
#include "record_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return hv::fuzz::fuzz_record<std::vector<hv::Server>>(data, size);
}
