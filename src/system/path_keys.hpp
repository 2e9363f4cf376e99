#pragma once
// Paths compared component by component, case-insensitively: the keys that decide which disk
// holds a folder. Both syntaxes are parsed from text: the native one of this build, and the
// Windows one (drive, UNC, verbatim and device prefixes), so the same rules hold on both.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

enum class PathSyntax { Posix, Windows };

#ifdef _WIN32
inline constexpr PathSyntax kNativePathSyntax = PathSyntax::Windows;
#else
inline constexpr PathSyntax kNativePathSyntax = PathSyntax::Posix;
#endif

struct PathComponent {
  enum class Kind { Prefix, RootDir, CurDir, ParentDir, Normal };
  enum class Prefix { None, Disk, VerbatimDisk, Unc, VerbatimUnc, DeviceNs, Verbatim };
  Kind kind = Kind::Normal;
  Prefix prefix = Prefix::None;  // for Kind::Prefix
  std::string text;              // the name; the drive letter; the server (Unc) or device name
  std::string share;             // the share of a Unc prefix
  size_t end = 0;                // offset just past this component in the parsed text
};

// The components of `path` in order; separators, empty names and (outside verbatim paths)
// "." names are not components.
std::vector<PathComponent> path_components(std::string_view path, PathSyntax syntax = kNativePathSyntax);

// The key of one component, none for "." and "..".
std::optional<std::string> component_key(const PathComponent& component);

std::vector<std::string> path_component_keys(std::string_view path, PathSyntax syntax = kNativePathSyntax);

// The parent and the last name, when the path has both (not for a root, a bare prefix, a
// path ending in "..", or an empty path). The parent of a single relative name is "".
struct ParentAndName {
  std::string parent;
  std::string name;
};
std::optional<ParentAndName> split_last_name(std::string_view path, PathSyntax syntax = kNativePathSyntax);

// `base` with `name` appended as a further component.
std::string join_path_text(std::string_view base, std::string_view name, PathSyntax syntax = kNativePathSyntax);

// Full Unicode lower-casing; text that is not UTF-8 is first repaired with U+FFFD.
std::string unicode_lower(std::string_view text);

// True when the text is empty or only Unicode whitespace.
bool is_blank(std::string_view text);

}  // namespace hv
