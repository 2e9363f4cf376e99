#pragma once
// A game folder that the Java command line cannot carry: Java splits its class and module paths
// at the path-list separator, and a folder name may hold that character on Linux (on Windows it
// cannot), so the game would fail inside Java without a reason the player could see.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/target.hpp"

namespace hv::launcher {

// The player's message when `game_dir` holds one of the `refused` characters, none otherwise.
std::optional<std::string> game_folder_refusal(const std::filesystem::path& game_dir,
                                               std::string_view refused = platform::TARGET.refused_in_game_folder);

}  // namespace hv::launcher
