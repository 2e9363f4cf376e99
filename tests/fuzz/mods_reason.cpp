// Fuzz target: the foreign-jar check of the mods folder and the reason text shown to the user.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/app_data.hpp"
#include "launcher/mods_monitor.hpp"
#include "record_fuzz.hpp"

using hv::fuzz::broken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  hv::launcher::ModsSnapshot snapshot, rescan;
  while (in.remaining_bytes() > 0 && rescan.size() < 64) {
    std::string name = in.ConsumeRandomLengthString(48);
    if (!hv::is_valid_utf8(name)) continue;  // the snapshot keeps UTF-8 names only
    if (in.ConsumeBool()) snapshot.insert(name);
    rescan.insert(std::move(name));
  }
  const auto foreign = hv::launcher::find_foreign_jars(rescan, snapshot);
  if (!std::is_sorted(foreign.begin(), foreign.end())) broken("foreign names not sorted", "");
  for (const auto& n : foreign)
    if (snapshot.count(n) || !hv::launcher::is_foreign_jar(n, snapshot)) broken("known name called foreign", n);
  for (const auto& n : rescan)
    if (hv::launcher::is_foreign_jar(n, snapshot) != std::binary_search(foreign.begin(), foreign.end(), n))
      broken("foreign name missed", n);

  const std::string reason = hv::launcher::foreign_jars_reason(foreign);
  if (!hv::is_valid_utf8(reason)) broken("reason is not UTF-8", reason);
  if (reason.rfind("Игра закрыта: в папку mods добавлены посторонние файлы (", 0) != 0 || reason.back() != ')')
    broken("reason lost its frame", reason);
  for (size_t i = 0; i < std::min<size_t>(foreign.size(), 3); ++i)
    if (reason.find(foreign[i]) == std::string::npos) broken("reason misses a name", foreign[i]);
  if (foreign.size() > 3 && reason.find("и ещё " + std::to_string(foreign.size() - 3) + ")") == std::string::npos)
    broken("reason misses the count of the rest", reason);
  (void)hv::launcher::security_warning_json({"id", "name", reason}).dump();
  return 0;
}
