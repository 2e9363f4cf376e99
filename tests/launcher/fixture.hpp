#pragma once
// Game folders for launch tests, generated from a short description, and the stand-in java.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app_handle.hpp"
#include "launcher/game_process.hpp"
#include "support/env.hpp"

namespace hv::test {
namespace fs = std::filesystem;

// The stand-in java: records cwd and arguments in java-record.txt, prints to both streams
// (one "\r\n" line, one invalid UTF-8 line) and waits for java-exit.
inline fs::path stand_in_java() { return fs::path(HALVANE_TEST_FIXTURES) / "java" / "bin" / "java"; }

inline void touch(const fs::path& p) { write_file(p, ""); }

struct GameFolderSpec {
  std::vector<std::string> libraries;  // relative to libraries/, created as empty files
  bool mods = true;
  std::vector<std::string> mods_files;  // relative to mods/
  // Where the stand-in java goes, relative to the game folder; empty: no java folder.
  std::string java = "java/bin/java";

  static GameFolderSpec with_libraries(std::vector<std::string> libs) {
    GameFolderSpec s;
    s.libraries = std::move(libs);
    return s;
  }
  static GameFolderSpec with_mods(std::vector<std::string> files) {
    GameFolderSpec s;
    s.mods_files = std::move(files);
    return s;
  }
  static GameFolderSpec with_java_at(std::string where) {
    GameFolderSpec s;
    s.java = std::move(where);
    return s;
  }
};

inline fs::path make_game_folder(const fs::path& dir, const GameFolderSpec& spec) {
  fs::create_directories(dir / "libraries");
  fs::create_directories(dir / "natives" / "mustdie" / "x86-64");
  fs::create_directories(dir / "assets");
  touch(dir / "minecraft.jar");
  for (const auto& lib : spec.libraries) touch(dir / "libraries" / lib);
  if (spec.mods) fs::create_directories(dir / "mods");
  for (const auto& m : spec.mods_files) touch(dir / "mods" / m);
  if (!spec.java.empty()) {
    fs::create_directories((dir / spec.java).parent_path());
    fs::copy_file(stand_in_java(), dir / spec.java, fs::copy_options::overwrite_existing);
  }
  return dir;
}

template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The lines of java-record.txt once the stand-in wrote it ("cwd=..." then "arg=..." lines).
inline std::vector<std::string> recorded_lines(const fs::path& game_dir) {
  fs::path rec = game_dir / "java-record.txt";
  if (!wait_until([&] { return fs::exists(rec); })) return {};
  std::vector<std::string> lines;
  std::ifstream in(rec);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> recorded_args(const fs::path& game_dir) {
  std::vector<std::string> out;
  for (const auto& l : recorded_lines(game_dir))
    if (l.rfind("arg=", 0) == 0) out.push_back(l.substr(4));
  return out;
}

inline void let_game_exit(const fs::path& game_dir, int code) {
  write_file(game_dir / "java-exit.tmp", std::to_string(code));
  fs::rename(game_dir / "java-exit.tmp", game_dir / "java-exit");
}

// An application that outlives every game thread of the test binary. The list keeps every one
// reachable to the end of the process, so the leak checker sees them as held, not lost.
inline HeadlessApp& leaked_app() {
  static auto* apps = new std::vector<HeadlessApp*>;
  static std::mutex mu;
  std::lock_guard lk(mu);
  return *apps->emplace_back(new HeadlessApp);
}

inline bool is_registered(uint32_t pid) {
  for (const auto& [id, p] : launcher::registry_snapshot().running)
    if (p == pid) return true;
  return false;
}

}  // namespace hv::test
