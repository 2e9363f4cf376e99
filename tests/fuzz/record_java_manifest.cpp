// Fuzz target: hv::JavaManifest through the record reader.
#include "pipeline/java_download.hpp"
#include "record_fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return hv::fuzz::fuzz_record<hv::JavaManifest>(data, size);
}
