#include "system/links.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include <curl/curl.h>
#include <fmt/format.h>

#include "build_config.hpp"
#include "config/settings.hpp"
#include "core/app_data.hpp"

namespace hv {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::optional<std::string> get_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  const CURLUcode rc = curl_url_get(u, part, &out, flags);
  // libcurl 7.88 can fail a punycode conversion with the copy of the host still handed out.
  std::unique_ptr<char, decltype(&curl_free)> owned(out, &curl_free);
  if (rc != CURLUE_OK || out == nullptr) return std::nullopt;
  return std::string(out);
}

// The URL as the parser writes it back, when it is a link of the site. Backslashes and control
// characters are refused outright: browsers read a backslash as a path separator and drop tabs
// and line breaks, so such a text could name another host to the browser than to this check.
std::optional<std::string> site_url(std::string_view text) {
  for (unsigned char c : text)
    if (c == '\\' || c < 0x20 || c == 0x7F) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  if (get_part(url.get(), CURLUPART_SCHEME) != "https") return std::nullopt;
  auto host = get_part(url.get(), CURLUPART_HOST, CURLU_PUNYCODE);
  if (!host) host = get_part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::nullopt;
  const std::string domain = ascii_lower(std::string(build::SITE_DOMAIN));
  if (domain.empty()) return std::nullopt;  // no site configured: nothing is a site link
  *host = ascii_lower(std::move(*host));
  const bool same = *host == domain;
  const bool sub = host->size() > domain.size() + 1 && host->ends_with(domain) &&
                   (*host)[host->size() - domain.size() - 1] == '.';
  if (!same && !sub) return std::nullopt;
  // Hand over the host as it was checked.
  if (curl_url_set(url.get(), CURLUPART_HOST, host->c_str(), 0) != CURLUE_OK) return std::nullopt;
  return get_part(url.get(), CURLUPART_URL);
}

std::optional<std::string> metadata_error(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) return std::nullopt;
  return std::error_code(errno, std::generic_category()).message();
}

}  // namespace

bool is_site_url(std::string_view text) { return site_url(text).has_value(); }

Result<void, std::string> open_url_command(const std::string& url, platform::ShellOpener& opener) {
  auto normalised = site_url(url);
  if (!normalised) return fail(std::string("Лаунчер открывает только ссылки на сайт Halvane"));
  auto opened = opener.open_url(*normalised);
  if (!opened) return fail(fmt::format("Ошибка при открытии ссылки: {}", opened.error()));
  return {};
}

Result<void, std::string> open_logs_folder_command(platform::ShellOpener& opener) {
  const auto logs = app_data_dir() / "logs";
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  if (ec) return fail(fmt::format("Не удалось создать папку логов: {}", ec.message()));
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
    if (ec) return fail(fmt::format("Не удалось создать папку с игрой: {}", ec.message()));
  }
  if (auto err = metadata_error(game)) return fail(fmt::format("Ошибка при открытии папки: {}", *err));
  auto opened = opener.open_folder(game);
  if (!opened) return fail(fmt::format("Ошибка при открытии папки: {}", opened.error()));
  return {};
}

}  // namespace hv
