#pragma once
// The peak resident memory of this process (VmHWM), measured from a point a test chooses: the
// kernel starts the peak again from the current size, so earlier work does not count.
#include <cstddef>

namespace hv::test {

// False in a sanitizer build, whose allocator keeps freed memory and shadows every byte: its
// resident sizes say nothing about the program's.
constexpr bool memory_is_measurable() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

void restart_memory_peak();
// In bytes; 0 when /proc cannot tell.
size_t memory_peak();
// The resident memory now (VmRSS), in bytes.
size_t memory_now();

}  // namespace hv::test
