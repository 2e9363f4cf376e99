/*
 * Makes the file trees that the development service publishes and holds them wholly in memory.
 * Content enters a tree through FileTree::add, which computes the digest from the very bytes it
 * stores, so lists and downloads agree. The generated trees mix seeded filler for binaries with
 * short real text files. with_real_jars derives a new tree from a generated one and a folder on
 * disk, and the two Java functions supply a launch script that either pretends to be the game or
 * runs the machine's Java.
 */
#include "content.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace devsvc {
namespace {

// Deterministic filler bytes, so that every start publishes the same digests.
std::string filler(const std::string& seed, size_t size) {
  std::uint64_t x = 1469598103934665603ULL;
  // Folds the seed into the starting state byte by byte; unsigned overflow wraps, so the result is
  // the same on each platform.
  for (unsigned char c : seed) x = (x ^ c) * 1099511628211ULL;
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // Each round scrambles the state and gives its low byte. Changing a shift or a constant
    // changes the digests of all filler files.
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x & 0xff);
  }
  return out;
}

// The path is the seed, so files of equal size still differ. The same path gives the same stream:
// the 196608 bytes of the legacy minecraft.jar are the start of the 262144 in the other tree.
void add_filler(FileTree& tree, const std::string& path, size_t size) { tree.add(path, filler(path, size)); }

}  // namespace

// The digest and the index entry are taken before path and bytes are moved away, and files_.size()
// is the position the new file is about to get. If a path is added twice, find returns the later
// file.
void FileTree::add(std::string path, std::string bytes) {
  std::string digest = md5_hex(bytes);
  index_[path] = files_.size();
  files_.push_back(ServedFile{std::move(path), std::move(bytes), std::move(digest)});
}

// The match is exact, and an unknown path gives nullptr. The result points into this tree, so it
// must not outlive it.
const ServedFile* FileTree::find(const std::string& path) const {
  auto it = index_.find(path);
  return it == index_.end() ? nullptr : &files_[it->second];
}

// Gives 32 lower-case characters for the 16 bytes of an MD5 digest; the padding in the format
// keeps leading zeros, so byte 10 becomes "0a".
std::string md5_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned int i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", digest[i]);
    hex += buf;
  }
  return hex;
}

// The closing exec replaces the shell with sleep, so the process that was started is the one that
// waits, and ending it leaves no child behind.
std::string stand_in_java_script() {
  return "#!/bin/sh\n"
         "# Development stand-in for the game's Java: reports its command line, writes to both\n"
         "# streams, then waits until it is ended.\n"
         "echo \"stand-in game: started in $(pwd) with $# arguments\"\n"
         "for arg in \"$@\"; do\n"
         "  printf 'stand-in game: arg %s\\n' \"$arg\"\n"
         "done\n"
         "echo \"stand-in game: a line on standard error\" >&2\n"
         "echo \"stand-in game: running\"\n"
         "exec sleep 2147483647\n";
}

FileTree neoforge_game_tree() {
  FileTree t;
  add_filler(t, "minecraft.jar", 262144);
  const char* libs[] = {
      "libraries/cpw/mods/bootstraplauncher/2.0.2/bootstraplauncher-2.0.2.jar",
      "libraries/cpw/mods/securejarhandler/3.0.8/securejarhandler-3.0.8.jar",
      "libraries/net/neoforged/JarJarFileSystems/0.4.1/JarJarFileSystems-0.4.1.jar",
      "libraries/org/ow2/asm/asm/9.7/asm-9.7.jar",
      "libraries/org/ow2/asm/asm-commons/9.7/asm-commons-9.7.jar",
      "libraries/org/ow2/asm/asm-tree/9.7/asm-tree-9.7.jar",
      "libraries/org/ow2/asm/asm-util/9.7/asm-util-9.7.jar",
      "libraries/org/ow2/asm/asm-analysis/9.7/asm-analysis-9.7.jar",
      "libraries/net/neoforged/neoforge/21.1.77/neoforge-21.1.77-universal.jar",
      "libraries/com/google/code/gson/gson/2.10.1/gson-2.10.1.jar",
      "libraries/org/apache/commons/commons-lang3/3.14.0/commons-lang3-3.14.0.jar",
      "libraries/com/google/guava/guava/32.1.2-jre/guava-32.1.2-jre.jar",
      "libraries/net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar",
  };
  size_t size = 4096;
  // The size grows before it is used: the first library gets 4096 + 1536 = 5632 bytes, the
  // thirteenth 24064. Different sizes make mixed-up files easy to notice.
  for (const char* lib : libs) add_filler(t, lib, size += 1536);
  add_filler(t, "natives/mustdie/x86-64/lwjgl.dll", 65536);
  add_filler(t, "natives/mustdie/x86-64/OpenAL.dll", 32768);
  // The index and the object below belong together: hash 5f1c2a is stored under its first two
  // characters, and both give 8192 bytes.
  t.add("assets/indexes/1.21.1.json",
        "{\"objects\":{\"minecraft/lang/ru_ru.json\":{\"hash\":\"5f1c2a\",\"size\":8192}}}\n");
  add_filler(t, "assets/objects/5f/5f1c2a", 8192);
  add_filler(t, "mods/emberwild-core-1.4.0.jar", 131072);
  add_filler(t, "mods/arcane-engines-2.1.3.jar", 98304);
  t.add("config/emberwild-core.toml", "[general]\nshowIntro = true\n");
  t.add("options.txt", "lang:ru_ru\nguiScale:2\n");
  return t;
}

FileTree legacy_game_tree() {
  FileTree t;
  add_filler(t, "minecraft.jar", 196608);
  const char* libs[] = {
      "libraries/net/minecraft/launchwrapper/1.12/launchwrapper-1.12.jar",
      "libraries/net/minecraftforge/forge/1.7.10-10.13.4.1614/forge-1.7.10-10.13.4.1614-universal.jar",
      "libraries/org/ow2/asm/asm-all/5.0.3/asm-all-5.0.3.jar",
      "libraries/com/google/guava/guava/17.0/guava-17.0.jar",
      "libraries/org/lwjgl/lwjgl/lwjgl/2.9.1/lwjgl-2.9.1.jar",
  };
  size_t size = 6144;
  // Runs from 6144 + 2048 = 8192 bytes up to 16384 for the fifth library.
  for (const char* lib : libs) add_filler(t, lib, size += 2048);
  add_filler(t, "natives/mustdie/x86-64/lwjgl64.dll", 49152);
  t.add("assets/indexes/1.7.10.json",
        "{\"objects\":{\"minecraft/lang/ru_RU.lang\":{\"hash\":\"a91c07\",\"size\":4096}}}\n");
  add_filler(t, "assets/objects/a9/a91c07", 4096);
  add_filler(t, "mods/duskforge-islands-1.0.2.jar", 114688);
  add_filler(t, "mods/industrial-core-2.2.0.jar", 90112);
  // These three paths are named by the optional mods in duskforge_record.
  add_filler(t, "mods/optional/minimap-1.7.10.jar", 40960);
  add_filler(t, "mods/optional/worldmap-1.7.10.jar", 45056);
  add_filler(t, "mods/optional/shaders-lite-1.7.10.jar", 36864);
  t.add("config/duskforge.cfg", "general {\n    B:islands=true\n}\n");
  t.add("options.txt", "lang:ru_RU\n");
  return t;
}

// Keeps the generated mods, configs, natives and assets, but takes minecraft.jar and libraries/
// from dir, along with whatever else lies there.
std::optional<FileTree> with_real_jars(const FileTree& generated, const std::filesystem::path& dir,
                                       std::string& error) {
  namespace fs = std::filesystem;
  std::vector<fs::path> found;
  std::error_code ec;
  // The error-code forms keep a missing or unreadable folder from throwing; the walk ends and ec
  // tells why.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate code, so that one entry whose type cannot be read is skipped without ending the
    // walk.
    std::error_code kind;
    if (it->is_regular_file(kind)) found.push_back(it->path());
  }
  if (ec || found.empty()) {
    error = "no game jars under " + dir.string() + (ec ? ": " + ec.message() : "");
    return std::nullopt;
  }
  // Directory order is unspecified; sorting keeps the published list the same from start to start.
  std::sort(found.begin(), found.end());

  FileTree out;
  for (const auto& f : generated.files())
    if (f.path != "minecraft.jar" && f.path.rfind("libraries/", 0) != 0) out.add(f.path, f.bytes);
  for (const auto& p : found) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // An empty file sets the failure on bytes, not on in, so it is accepted; a file that cannot be
    // opened is caught here.
    if (!in) {
      error = "cannot read " + p.string();
      return std::nullopt;
    }
    // Paths become relative with forward slashes: extra/a.jar under dir is published as
    // "extra/a.jar", the entry Duskforge puts on its class path.
    out.add(p.lexically_relative(dir).generic_string(), bytes.str());
  }
  return out;
}

FileTree system_java_runtime() {
  FileTree t;
  t.add("bin/java",
        "#!/bin/sh\n"
        "# Development runtime: the game is real jars, run by this machine's Java.\n"
        "exec java \"$@\"\n");
  // Fixed text, in line with the javaMajor of 17 that published_servers gives Duskforge for real
  // jars.
  t.add("release", "JAVA_VERSION=\"17\"\nIMPLEMENTOR=\"Halvane development system Java\"\n");
  return t;
}

// The version only reaches the release file; the script is the same for each version.
FileTree java_runtime(const std::string& java_version) {
  FileTree t;
  t.add("bin/java", stand_in_java_script());
  t.add("release", "JAVA_VERSION=\"" + java_version + "\"\nIMPLEMENTOR=\"Halvane development stand-in\"\n");
  t.add("lib/jvm.cfg", "-server KNOWN\n");
  return t;
}

}  // namespace devsvc
