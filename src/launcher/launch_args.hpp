#pragma once
// The game's Java command line in its two layouts: Legacy (launchwrapper, everything on the
// class path) and NeoForge (bootstrap launcher with a module path).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/target.hpp"
#include "platform/dir_walk.hpp"
#include "servers/records.hpp"

namespace hv::launcher {

enum class LaunchStyle { Legacy, NeoForge };

// What the launch reads of a server: its name, version, tags and launch overrides.
struct GameServer {
  std::string name;
  std::string version;
  std::vector<std::string> tags;
  ServerExtras extras;
};

inline constexpr const char* NEOFORGE_MAIN_CLASS = "cpw.mods.bootstraplauncher.BootstrapLauncher";
inline constexpr const char* LEGACY_MAIN_CLASS = "net.minecraft.launchwrapper.Launch";
inline constexpr const char* LEGACY_TWEAK_CLASS = "cpw.mods.fml.common.launcher.FMLTweaker";
inline constexpr const char* DEFAULT_FML_VERSION = "4.0.41";
inline constexpr const char* DEFAULT_NEOFORM_VERSION = "20240808.144430";
inline constexpr std::string_view CLASSPATH_SEPARATOR = platform::TARGET.path_list_separator;

// The folders and files of a game folder the launch needs.
struct GameLayout {
  std::filesystem::path game_dir;
  std::filesystem::path client_jar() const { return game_dir / "minecraft.jar"; }
  std::filesystem::path libraries() const { return game_dir / "libraries"; }
  std::filesystem::path natives() const { return game_dir / "natives" / "mustdie" / "x86-64"; }
  std::filesystem::path assets() const { return game_dir / "assets"; }
  std::filesystem::path java() const { return game_dir / "java"; }
};

// NeoForge when a tag is "neoforge" in any letter case, or the version is exactly "1.21.1".
LaunchStyle launch_style(const std::vector<std::string>& tags, const std::string& version);

std::vector<std::string> neoforge_default_jvm_args(const GameLayout& layout, const std::string& ignore_list_arg);
std::vector<std::string> legacy_default_jvm_args(const GameLayout& layout);
std::vector<std::string> neoforge_jvm_head(const GameLayout& layout, const std::string& ignore_list_arg);
std::vector<std::string> legacy_jvm_head(const GameLayout& layout);

// Every regular "*.jar" file under `libraries`, depth first in the order the folder lists them.
std::vector<std::filesystem::path> collect_library_jars(const std::filesystem::path& libraries,
                                                       const platform::FolderGate& gate = {});
// Without the collector options that Java 9 and later refuse.
std::vector<std::string> drop_legacy_gc_flags(std::vector<std::string> options);

// `class_path` with the server's prepend entries in front; bad or missing entries are logged and skipped.
std::string apply_classpath_prepend(const std::filesystem::path& game_dir, const std::vector<std::string>& entries,
                                    std::string class_path);

// Checks the game files and builds the whole argument list (everything after the program).
// `nickname` is the signed-in player; none fails with "Пользователь не авторизован".
Result<std::vector<std::string>, std::string> build_launch_args(const GameServer& server, const GameLayout& layout,
                                                                uint32_t ram_gib,
                                                                const std::optional<std::string>& nickname);

}  // namespace hv::launcher
