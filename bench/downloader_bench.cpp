// Downloads one manifest with download_all and prints the wall time and the peak resident
// memory. Manifest lines: "<size> <md5> <relative path>"; files are fetched from <base>/<path>
// into <out>/<path>.
//   halvane_bench_downloader <base-url> <manifest> <out-dir>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "counting_sink.hpp"
#include "core/malloc_arenas.hpp"
#include "pipeline/file_downloader.hpp"

int main(int argc, char** argv) {
  hv::cap_malloc_arenas();  // as the launcher starts
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " <base-url> <manifest> <out-dir>\n";
    return 2;
  }
  std::string base = argv[1];
  std::ifstream in(argv[2]);
  std::filesystem::path out = argv[3];
  std::vector<hv::DownloadTask> tasks;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    uint64_t size = 0;
    std::string md5, path;
    if (!(ls >> size >> md5)) continue;
    std::getline(ls >> std::ws, path);
    tasks.push_back(hv::DownloadTask{size, path, base + "/" + path, out / path, md5});
  }
  // The plan's order: largest first.
  std::stable_sort(tasks.begin(), tasks.end(), [](const auto& a, const auto& b) { return *a.size > *b.size; });
  size_t count = tasks.size();

  hv::Runtime rt;
  hv::bench::CountingSink sink;
  auto start = std::chrono::steady_clock::now();
  auto r = hv::download_all(rt, sink, std::move(tasks), "download_progress");
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  if (!r) {
    std::cerr << "download failed: " << r.error() << "\n";
    return 1;
  }
  std::printf("files=%zu wall_s=%.3f peak_rss_kib=%ld events=%d\n", count, wall, ru.ru_maxrss, sink.events.load());
  return 0;
}
