#pragma once
// The files of a game folder as one walk finds them: each with its local relative path for
// matching, its names byte for byte and its folder for acting on it, and, when asked, its length.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dir_walk.hpp"

namespace hv {

struct LocalFile {
  std::string path;                // local relative path: "/"-separated text, "\" read as "/"
  std::string raw;                 // the names from the game folder down, byte for byte, "/"-joined
  platform::WalkFolderPtr folder;  // the folder that lists it
  uint64_t size = 0;               // its length, when the walk was asked for lengths
  std::string_view name() const { return std::string_view(raw).substr(raw.rfind('/') + 1); }
};

// Every regular file under `root`, in walk order; links are neither followed nor taken,
// unreadable entries skipped. `with_sizes`: each file's length too, from the same look.
std::vector<LocalFile> collect_local_files(const std::filesystem::path& root, bool with_sizes = false);

}  // namespace hv
