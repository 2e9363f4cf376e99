#include "updater/check.hpp"

#include <fmt/format.h>

#include "config/settings.hpp"
#include "core/logging/log.hpp"
#include "updater/check_transport.hpp"
#include "updater/serial.hpp"
#include "updater/status_text.hpp"

namespace hv {
namespace {

constexpr std::string_view kTarget = "halvane_lib::updater::check";
constexpr std::string_view kApiTarget = "halvane_lib::api::client";

}  // namespace

LResult<std::optional<UpdateInfo>> check_update(std::string_view current) {
  auto settings = read_api_settings();
  if (!settings) return fail(std::move(settings.error()));
  const std::string url =
      updater::update_check_url(*settings, fmt::format("/api/launcher/updates/{}/{}/{}", "windows", "x64", current));
  log::info(kTarget, "check_update: querying backend", {log::f("url", url)});

  auto answer = updater::anonymous_get(url);
  if (!answer) return fail(std::move(answer.error()));

  // 204 is a 2xx status too, so it is tested first.
  if (answer->status == 204) {
    log::info(kTarget, "check_update: no update available (204)");
    return std::optional<UpdateInfo>{};
  }
  if (answer->status < 200 || answer->status > 299) {
    // A refusal whose body cannot be read counts as one with an empty body.
    std::string message =
        updater::rejected_message(static_cast<uint16_t>(answer->status), answer->body_error ? "" : answer->body);
    log::warn(kApiTarget, "api: request rejected",
              {log::display("status", updater::status_text(answer->status)), log::f("message", message)});
    return fail(LauncherError::rejected(std::move(message)));
  }
  if (answer->body_error) {
    log::warn(kApiTarget, "api: response body unreadable", {log::display("error", answer->body_error->detail)});
    return fail(LauncherError::network(std::move(*answer->body_error)));
  }
  auto info = json::from_text<UpdateInfo>(answer->body);
  if (!info) {
    log::warn(kApiTarget, "api: response body unreadable", {log::display("error", info.error())});
    return fail(LauncherError::network(decode_error(info.error())));
  }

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
