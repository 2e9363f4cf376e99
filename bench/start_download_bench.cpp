// Runs start_download once for one server over a game folder that is already complete and prints
// the wall time of the command. The service (file list, Java list) is the local server named by
// LAUNCHER_API_BASE; APPDATA is the caller's temporary folder. Fails when the run fetches or
// removes anything, since the folder is then not the complete one being measured.
//   halvane_bench_start_download <game-path> <server-id> <server-name> legacy|hash
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>

#include "counting_sink.hpp"
#include "auth/session.hpp"
#include "core/app_data.hpp"
#include "core/logging/capture.hpp"
#include "pipeline/download.hpp"
#include "platform/credential_store.hpp"
#include "servers/service.hpp"
#include "support/memory_store.hpp"

namespace {
namespace fs = std::filesystem;


}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::string_view(argv[4]) != "legacy" && std::string_view(argv[4]) != "hash")) {
    std::cerr << "usage: " << argv[0] << " <game-path> <server-id> <server-name> legacy|hash\n";
    return 2;
  }
  fs::path app_dir = hv::app_data_dir();
  fs::create_directories(app_dir);
  std::ofstream(app_dir / "config.json") << hv::json::dump_compact(hv::json::Json{{"gamePath", argv[1]}});

  hv::platform::set_credential_store(std::make_shared<hv::test::MemoryStore>());
  auto session = hv::begin_session("bench-token");
  if (!session) {
    std::cerr << "session: " << session.error().diagnostic() << "\n";
    return 1;
  }
  hv::Server server;
  server.id = argv[2];
  server.name = argv[3];
  server.config = hv::ServerConfig{};
  // Legacy: no sync policies. Hash: every file is verified by its MD5; nothing is removed.
  if (std::string_view(argv[4]) == "hash") server.config->sync_policies = hv::SyncPolicies{{"*"}, {}, {}, {"*"}, {}, {}};
  hv::ServersCache cache;
  hv::store_servers(cache, hv::SESSION_GENERATION.load(), {server});

  hv::Runtime rt;
  hv::bench::CountingSink sink;
  hv::log::Capture logs;
  auto start = std::chrono::steady_clock::now();
  auto r = hv::start_download_command(rt, sink, hv::DownloadOptions{server.id}, cache);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    std::cerr << "start_download failed: " << r.error() << "\n";
    return 1;
  }
  auto plan = logs.find("download: plan ready");
  auto to_download = plan ? hv::log::field(*plan, "to_download") : std::nullopt;
  auto manifest = plan ? hv::log::field(*plan, "manifest") : std::nullopt;
  if (to_download != "0" || logs.count("cleanup: removing extra files") != 0 || sink.events.load() != 0) {
    std::cerr << "the folder is not complete: to_download=" << to_download.value_or("?")
              << " events=" << sink.events.load() << "\n";
    return 1;
  }
  // HALVANE_BENCH_PHASES=1: the time of every log line from the start, to see where the run goes.
  if (std::getenv("HALVANE_BENCH_PHASES") != nullptr) {
    auto events = logs.events();
    for (const auto& e : events)
      std::fprintf(stderr, "%9.4f s  %s\n",
                   std::chrono::duration<double>(e.time - events.front().time).count(), e.message.c_str());
  }
  std::printf("files=%s wall_s=%.6f\n", manifest.value_or("?").c_str(), wall);
  return 0;
}
