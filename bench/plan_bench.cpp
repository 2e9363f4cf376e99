// Times the download plan and the removal step over a complete game folder, without the service
// or the file list's reading: the part of a no-op re-sync that runs after the list is in memory.
// Writes COUNT empty-content (sparse) files of the listed sizes under a temporary folder, then
// prints the best of ROUNDS runs of each step. Fails when the plan fetches or the removal step
// deletes anything, since the folder is then not the complete one being measured.
//   halvane_bench_plan <folder> <count> [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "core/logging/capture.hpp"
#include "pipeline/cleanup.hpp"
#include "pipeline/plan.hpp"

namespace {
namespace fs = std::filesystem;

std::vector<hv::FileInfo> make_list(size_t count) {
  std::mt19937_64 rng(20261219);
  std::uniform_int_distribution<uint64_t> size(1, 200000);
  std::vector<hv::FileInfo> files;
  files.reserve(count);
  char name[64];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "mods/Pack%02zu/File%06zu.jar", i % 50, i);
    files.push_back(hv::FileInfo{name, size(rng), std::nullopt});
  }
  return files;
}

bool write_tree(const fs::path& root, const std::vector<hv::FileInfo>& files) {
  for (const auto& f : files) {
    fs::path p = root / f.path;
    fs::create_directories(p.parent_path());
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(f.size)) != 0) return false;
    ::close(fd);
  }
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " <folder> <count> [rounds]\n";
    return 2;
  }
  fs::path root = argv[1];
  size_t count = std::stoul(argv[2]);
  int rounds = argc > 3 ? std::stoi(argv[3]) : 7;
  auto files = make_list(count);
  if (!fs::exists(root / "done") && (!write_tree(root, files) || !fs::create_directories(root / "java"))) {
    std::cerr << "cannot write the tree under " << root << "\n";
    return 1;
  }
  std::ofstream(root / "done").flush();
  files.push_back(hv::FileInfo{"done", 0, std::nullopt});

  hv::DownloadContext ctx;
  ctx.download_dir = root;
  ctx.server_id = "srv";
  ctx.rules = hv::LegacyRules{{"options.txt", "config/", "*.log"}};
  ctx.server_config = hv::ServerConfig{};
  hv::log::Capture logs;  // keeps the log lines off the terminal

  double best_plan = 1e9, best_cleanup = 1e9;
  for (int r = 0; r < rounds; ++r) {
    auto list = files;
    auto t = std::chrono::steady_clock::now();
    auto plan = hv::build_download_plan(ctx, std::move(list), "http://127.0.0.1/files/");
    best_plan = std::min(best_plan, seconds_since(t));
    if (!plan.tasks.empty()) {
      std::cerr << "the plan fetches " << plan.tasks.size() << " files: the folder is not complete\n";
      return 1;
    }
    t = std::chrono::steady_clock::now();
    hv::run_cleanup_step(ctx, plan.manifest_paths);
    best_cleanup = std::min(best_cleanup, seconds_since(t));
  }
  if (!fs::exists(root / files.front().path)) {
    std::cerr << "the removal step deleted listed files\n";
    return 1;
  }
  std::printf("files=%zu plan=%.2f ms removal=%.2f ms (best of %d)\n", count, best_plan * 1e3, best_cleanup * 1e3,
              rounds);
  return 0;
}
