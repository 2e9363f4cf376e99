/*
 * Reads the process's memory figures from /proc/self/status, which gives them in KiB, and converts
 * them to bytes.
 */
#include "support/memory_peak.hpp"

#include <fstream>
#include <string>
#include <string_view>

namespace hv::test {
namespace {

size_t status_kib(std::string_view name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  // The colon must follow the name directly, so a longer field name with the same start does not
  // match; stoul skips the padding and stops at the unit.
  while (std::getline(in, line))
    if (line.rfind(name, 0) == 0 && line.size() > name.size() && line[name.size()] == ':')
      return std::stoul(line.substr(name.size() + 1));
  return 0;
}

}  // namespace

void restart_memory_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
size_t memory_peak() { return status_kib("VmHWM") * 1024; }
size_t memory_now() { return status_kib("VmRSS") * 1024; }

}  // namespace hv::test
