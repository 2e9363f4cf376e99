#pragma once
// The files the development service publishes: each server's game tree and Java runtime,
// generated in memory at start with their sizes and MD5 digests.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devsvc {

struct ServedFile {
  std::string path;   // service path, "/"-separated
  std::string bytes;  // the content
  std::string md5;    // lower-case hexadecimal digest of the content
};

// One published tree: files in list order plus a lookup by path.
class FileTree {
 public:
  void add(std::string path, std::string bytes);
  const std::vector<ServedFile>& files() const { return files_; }
  const ServedFile* find(const std::string& path) const;

 private:
  std::vector<ServedFile> files_;
  std::map<std::string, size_t> index_;
};

std::string md5_hex(const std::string& bytes);

// The stand-in game: a POSIX sh script that reports its command line on standard output,
// writes a line to standard error, then waits until it is ended.
std::string stand_in_java_script();

// Game trees of the two servers: minecraft.jar, libraries, natives, assets, mods.
FileTree neoforge_game_tree();  // Emberwild
FileTree legacy_game_tree();    // Duskforge

// A small runtime whose bin/java is the stand-in game, with its release file.
FileTree java_runtime(const std::string& java_version);

// `generated` with its client jar and libraries taken out and every file under `dir` added at its
// path relative to `dir`, in name order. Nothing and an error text when `dir` holds no files or
// cannot be read.
std::optional<FileTree> with_real_jars(const FileTree& generated, const std::filesystem::path& dir,
                                       std::string& error);

// A runtime whose bin/java runs this machine's java with the arguments it was given.
FileTree system_java_runtime();

}  // namespace devsvc
