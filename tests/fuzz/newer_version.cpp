// Fuzz target: the update version order. Three texts from the input; "newer than" must be a
// strict order: never newer than itself, never both ways, and transitive.
#include <fuzzer/FuzzedDataProvider.h>

#include <initializer_list>
#include <string>

#include "record_fuzz.hpp"
#include "updater/version_order.hpp"

using hv::is_newer_version;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string a = in.ConsumeRandomLengthString(64);
  const std::string b = in.ConsumeRandomLengthString(64);
  const std::string c = in.ConsumeRemainingBytesAsString();
  for (const std::string* x : {&a, &b, &c})
    if (is_newer_version(*x, *x)) hv::fuzz::broken("newer than itself", *x);
  if (is_newer_version(a, b) && is_newer_version(b, a)) hv::fuzz::broken("newer both ways", a + " / " + b);
  if (is_newer_version(a, b) && is_newer_version(b, c) && !is_newer_version(a, c))
    hv::fuzz::broken("order not transitive", a + " / " + b + " / " + c);
  // Build metadata never changes precedence (checked where b is plain version characters).
  bool plain = true;
  for (char ch : b) plain = plain && ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                                      ch == '.' || ch == '-');
  if (plain) {
    const std::string tagged = b + "+build.7";
    if (is_newer_version(a, tagged) != is_newer_version(a, b) || is_newer_version(tagged, a) != is_newer_version(b, a))
      hv::fuzz::broken("build metadata changed the order", a + " / " + b);
  }
  return 0;
}
