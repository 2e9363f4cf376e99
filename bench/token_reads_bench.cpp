// fetch_servers served from the cache, called again and again on one worker of the runtime as the
// launcher's refresh and the page's poll call it: each call reads the token from the real
// credential store (the Secret Service of the session it runs in). Prints the resident memory
// every 1000 calls and the growth per call after the first 1000 (run by bench/run-token-reads.sh;
// not a test). Arguments: [calls (10000)].
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include "auth/session.hpp"
#include "core/runtime.hpp"
#include "servers/service.hpp"
#include "support/memory_peak.hpp"

namespace {

long rss_kib() { return static_cast<long>(hv::test::memory_now() / 1024); }

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  auto session = hv::begin_session("tok-bench-reads");
  if (!session) {
    std::fprintf(stderr, "token_reads: the credential store refused the token\n");
    return 1;
  }
  hv::ServersCache cache;
  hv::Server server;
  server.id = "main";
  server.name = "Main";
  hv::store_servers(cache, session->generation, {server});

  hv::Runtime rt(hv::Runtime::Sizes{1, 1});
  long base = 0;
  int failures = 0;
  for (int i = 1; i <= calls; ++i) {
    std::promise<bool> done;
    rt.spawn([&] { done.set_value(hv::fetch_servers_command(cache).ok()); });
    if (!done.get_future().get()) ++failures;
    if (i % 1000 == 0) {
      ::malloc_trim(0);
      long now = rss_kib();
      if (i == 1000) base = now;
      std::printf("calls=%d rss_kib=%ld\n", i, now);
      std::fflush(stdout);
    }
  }
  ::malloc_trim(0);
  long end = rss_kib();
  if (calls > 1000)
    std::printf("growth_after_1000_bytes_per_call=%.1f failures=%d\n",
                static_cast<double>(end - base) * 1024 / (calls - 1000), failures);
  (void)hv::end_session();
  rt.shutdown();
  return failures == 0 ? 0 : 1;
}
