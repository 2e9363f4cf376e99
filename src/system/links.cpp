/*
 * Checks a link or folder first and only then passes it to the ShellOpener; the first failure ends
 * the command with its message. Links go through site_url, while folders are created if missing
 * and then probed with stat, so the opener is reached only with a target that passed. The opener
 * is a parameter, so a caller can supply its own.
 */
#include "system/links.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "config/settings.hpp"
#include "core/app_data.hpp"
#include "core/error_text.hpp"

namespace hv {
namespace {

// Follows symbolic links, so a link whose target is gone counts as an error. errno is read
// straight after the failed call, before another call can overwrite it.
std::optional<std::string> metadata_error(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) return std::nullopt;
  return system_error_text(errno);
}

}  // namespace

Result<void, std::string> open_url_command(const std::string& url, platform::ShellOpener& opener) {
  auto normalised = site_url(url);
  if (!normalised) return fail(std::string("Лаунчер открывает только ссылки на сайт Halvane"));
  // Opens the normalised text and not the caller's, so the browser gets the URL whose host was
  // checked.
  auto opened = opener.open_url(*normalised);
  if (!opened) return fail(fmt::format("Ошибка при открытии ссылки: {}", opened.error()));
  return {};
}

Result<void, std::string> open_logs_folder_command(platform::ShellOpener& opener) {
  const auto logs = app_data_dir() / "logs";
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  if (ec) return fail(fmt::format("Не удалось создать папку логов: {}", error_text(ec)));
  if (auto err = metadata_error(logs)) return fail(fmt::format("Ошибка при открытии папки логов: {}", *err));
  auto opened = opener.open_folder(logs);
  if (!opened) return fail(fmt::format("Ошибка при открытии папки логов: {}", opened.error()));
  return {};
}

Result<void, std::string> open_game_folder_command(platform::ShellOpener& opener) {
  auto config = load_config();
  if (!config) return fail(std::move(config.error()));
  const std::filesystem::path game = config->game_path;
  if (!game.empty()) {  // creating "nothing" succeeds; the metadata check then fails
    std::error_code ec;
    std::filesystem::create_directories(game, ec);
    if (ec) return fail(fmt::format("Не удалось создать папку с игрой: {}", error_text(ec)));
  }
  if (auto err = metadata_error(game)) return fail(fmt::format("Ошибка при открытии папки: {}", *err));
  auto opened = opener.open_folder(game);
  if (!opened) return fail(fmt::format("Ошибка при открытии папки: {}", opened.error()));
  return {};
}

}  // namespace hv
