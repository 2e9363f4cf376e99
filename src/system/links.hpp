#pragma once
// Links and folders handed to the user's desktop: site links in the browser, the game folder
// and the logs folder in the file manager. Each answers nothing or a Russian message.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/shell_opener.hpp"

namespace hv {

// True for an absolute https URL whose host is the site domain or one of its sub-domains.
bool is_site_url(std::string_view text);

Result<void, std::string> open_url_command(const std::string& url,
                                           platform::ShellOpener& opener = platform::system_shell_opener());
Result<void, std::string> open_logs_folder_command(platform::ShellOpener& opener = platform::system_shell_opener());
Result<void, std::string> open_game_folder_command(platform::ShellOpener& opener = platform::system_shell_opener());

}  // namespace hv
