#pragma once
// Links and folders handed to the user's desktop: site links in the browser, the game folder
// and the logs folder in the file manager. Each answers nothing or a Russian message.
#include <string>

#include "core/result.hpp"
#include "platform/shell_opener.hpp"
#include "system/site_url.hpp"

namespace hv {

Result<void, std::string> open_url_command(const std::string& url,
                                           platform::ShellOpener& opener = platform::system_shell_opener());
Result<void, std::string> open_logs_folder_command(platform::ShellOpener& opener = platform::system_shell_opener());
Result<void, std::string> open_game_folder_command(platform::ShellOpener& opener = platform::system_shell_opener());

}  // namespace hv
