#pragma once
// The update offer and the check against the service: an offer counts only when its version
// is newer than the running one and its serial is not below the last applied serial.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json/record.hpp"
#include "updater/version_order.hpp"

namespace hv {

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;
  std::string sha256;
  uint64_t serial = 0;
  bool force_update = false;
};

// Asks GET /api/launcher/updates/{os}/{arch}/{current} for the build's platform (anonymous). None
// when nothing newer is offered or the offer would lower the applied serial. Blocking; run it as
// a task.
LResult<std::optional<UpdateInfo>> check_update(std::string_view current);

}  // namespace hv

namespace hv::json {
template <>
struct RecordTraits<UpdateInfo> {
  static constexpr std::string_view name = "UpdateInfo";
  static const auto& fields() {
    static const auto f = std::make_tuple(
        field("version", &UpdateInfo::version), field("notes", &UpdateInfo::notes),
        field("pubDate", &UpdateInfo::pub_date), field("url", &UpdateInfo::url),
        field("signature", &UpdateInfo::signature), field("sha256", &UpdateInfo::sha256),
        field("serial", &UpdateInfo::serial), field("forceUpdate", &UpdateInfo::force_update).or_empty());
    return f;
  }
};
}  // namespace hv::json
