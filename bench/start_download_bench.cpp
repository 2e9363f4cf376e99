// Runs start_download once for one server over a game folder that is already complete and prints
// the wall time of the command, the time of each of its phases, and the process's memory at idle
// and at its peak during the run. The service (file list, Java list) is the local server named by
// LAUNCHER_API_BASE; APPDATA is the caller's temporary folder. Fails when the run fetches or
// removes anything, since the folder is then not the complete one being measured.
//   halvane_bench_start_download <game-path> <server-id> <server-name> legacy|hash|list|list-strict
//
// The phases are the spans between the run's own log lines, timed by a capture sink: the list
// (from "api: authed GET" to "download: file list received"), the plan (to "download: plan
// ready"), the removal (from "download: all files done" to "download: files done, starting
// Java") and the Java step (to "download: complete"). No line parts the request from the
// reading inside the list span, so the mode "list" does those two steps alone, as the run does
// them, in a process of its own (the memory as fresh as in a run), and prints the time of each;
// the mode "list-strict" does the same with the strict reader alone, for the comparison. The line
// also names how the plan reads the files it hashes in that game folder (hash_reading=parallel or
// one-at-a-time), by the rule the plan applies to the folder's disk.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

#include "counting_sink.hpp"
#include "api/client.hpp"
#include "auth/session.hpp"
#include "core/app_data.hpp"
#include "core/logging/capture.hpp"
#include "pipeline/download.hpp"
#include "pipeline/hash_checks.hpp"
#include "pipeline/plan.hpp"
#include "platform/credential_store.hpp"
#include "servers/service.hpp"
#include "support/memory_store.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A "Vm...:  123 kB" line of /proc/self/status, in KiB.
long status_kib(std::string_view key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0 && line.size() > key.size() && line[key.size()] == ':')
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  return -1;
}

// Starts the peak (VmHWM) again from the current size, so that it covers the run alone.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds_between(const hv::log::Capture& logs, std::string_view from, std::string_view to) {
  auto a = logs.find(from), b = logs.find(to);
  if (!a || !b) return -1;
  return std::chrono::duration<double>(b->time - a->time).count();
}

// The list request and its reading as start_download does them, each timed once; `strict`: the
// reading by the strict reader alone instead, for the comparison.
int time_list(const std::string& server_id, bool strict) {
  hv::HttpRequest request;
  request.url = hv::api_url(hv::ApiSettings{}, "/api/launcher/servers/" + server_id + "/files");
  auto t0 = Clock::now();
  auto response = hv::http_client().perform(request);
  auto t1 = Clock::now();
  if (!response || response->status != 200) {
    std::cerr << "the file list could not be fetched\n";
    return 1;
  }
  auto list = strict ? hv::json::from_text<hv::FilesListResponse>(response->body)
                     : hv::json::read_text<hv::FilesListResponse>(response->body);
  auto t2 = Clock::now();
  if (!list) {
    std::cerr << "the file list could not be read: " << list.error() << "\n";
    return 1;
  }
  std::printf("files=%zu request_s=%.6f read_s=%.6f list_bytes=%zu\n", list->files.size(),
              std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
              response->body.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 5 ? argv[4] : "";
  if (mode != "legacy" && mode != "hash" && mode != "list" && mode != "list-strict") {
    std::cerr << "usage: " << argv[0] << " <game-path> <server-id> <server-name> legacy|hash|list|list-strict\n";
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
  if (mode == "hash") server.config->sync_policies = hv::SyncPolicies{{"*"}, {}, {}, {"*"}, {}, {}};
  hv::ServersCache cache;
  hv::store_servers(cache, hv::SESSION_GENERATION.load(), {server});

  hv::Runtime rt;
  hv::bench::CountingSink sink;
  hv::log::Capture logs;
  // The launcher has used its HTTP client (sign-in, server list) before anyone presses Play:
  // one request first, so the run does not pay for the client's set-up and first connection.
  {
    hv::HttpRequest warm_up;
    warm_up.url = hv::api_url(hv::ApiSettings{}, "/");
    (void)hv::http_client().perform(warm_up);
  }
  if (mode == "list" || mode == "list-strict") return time_list(server.id, mode == "list-strict");
  reset_peak();
  long idle_kib = status_kib("VmRSS");
  auto start = Clock::now();
  auto r = hv::start_download_command(rt, sink, hv::DownloadOptions{server.id}, cache);
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  long peak_kib = status_kib("VmHWM");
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
  const auto reading = hv::hash_reading_for_folder(fs::path(argv[1]) / "updates" / argv[3]);
  std::printf("files=%s wall_s=%.6f list_s=%.6f plan_s=%.6f removal_s=%.6f java_s=%.6f idle_kib=%ld peak_kib=%ld"
              " hash_reading=%s\n",
              manifest.value_or("?").c_str(), wall,
              seconds_between(logs, "api: authed GET", "download: file list received"),
              seconds_between(logs, "download: file list received", "download: plan ready"),
              seconds_between(logs, "download: all files done", "download: files done, starting Java"),
              seconds_between(logs, "download: files done, starting Java", "download: complete"), idle_kib, peak_kib,
              std::string(hv::hash_reading_name(reading)).c_str());
  return 0;
}
