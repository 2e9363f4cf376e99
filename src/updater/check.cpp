#include "updater/check.hpp"

#include <fmt/format.h>

#include "api/client.hpp"
#include "config/settings.hpp"
#include "core/logging/log.hpp"
#include "platform/target.hpp"
#include "updater/serial.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::updater::check";

}  // namespace

LResult<std::optional<UpdateInfo>> check_update(std::string_view current) {
  auto settings = read_api_settings();
  if (!settings) return fail(std::move(settings.error()));
  HttpRequest request;
  // The build's own platform, so an applied update is an executable that runs here.
  request.url = api_url(*settings, fmt::format("/api/launcher/updates/{}/{}/{}", platform::TARGET.update_os,
                                               platform::TARGET.update_arch, current));
  log::info(kTarget, "check_update: querying backend", {log::f("url", request.url)});

  // Anonymous: the check works while the user is signed out.
  auto answer = send_request(http_client(), request);
  if (!answer) return fail(std::move(answer.error()));

  // 204 is a 2xx status too, so it is tested first.
  if (answer->status == 204) {
    log::info(kTarget, "check_update: no update available (204)");
    return std::optional<UpdateInfo>{};
  }
  auto info = parse_response<UpdateInfo>(*answer);
  if (!info) return fail(std::move(info.error()));

  log::info(kTarget, "check_update: received update info", {log::f("version", info->version), log::f("serial", info->serial)});
  if (!is_newer_version(info->version, current)) {
    log::warn(kTarget, "check_update: offered version is not newer, skipping",
              {log::f("offered", info->version), log::f("current", current)});
    return std::optional<UpdateInfo>{};
  }
  // Read only past the version gate.
  const uint64_t last = read_last_applied_serial();
  if (info->serial >= last) return std::optional<UpdateInfo>{std::move(*info)};
  log::warn(kTarget, "check_update: serial regression, skipping",
            {log::f("update_serial", info->serial), log::f("last_applied", last)});
  return std::optional<UpdateInfo>{};
}

}  // namespace hv
