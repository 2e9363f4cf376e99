/*
 * Turns a game folder's path into a ready message for the player if it contains a refused
 * character.
 */
#include "launcher/game_folder_check.hpp"

#include <fmt/format.h>

#include "launcher/path_text.hpp"

namespace hv::launcher {

std::optional<std::string> game_folder_refusal(const std::filesystem::path& game_dir, std::string_view refused) {
  const std::string text = path_text(game_dir);
  for (char c : refused) {
    // The order of `refused` decides which character is named: with ":;" and /games/a;b:c the
    // message shows ":".
    if (text.find(c) == std::string::npos) continue;
    return fmt::format(
        "Папка игры {} содержит символ «{}», с которым Java не может запустить игру. Выберите в настройках "
        "папку без этого символа",
        text, c);
  }
  return std::nullopt;
}

}  // namespace hv::launcher
