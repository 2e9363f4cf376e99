// halvane-dev-service: a development stand-in for the launcher's service on 127.0.0.1.
// Prints its address as the first line of standard output and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <thread>

#include "options.hpp"
#include "service.hpp"
#include "update_offer.hpp"

int main(int argc, char** argv) {
  using namespace devsvc;
  ParseResult parsed = parse_options(argc, argv);
  if (parsed.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (!parsed.options) {
    std::fprintf(stderr, "halvane-dev-service: %s\n%s", parsed.error.c_str(), usage_text().c_str());
    return 2;
  }

  std::optional<SignedBuild> build;
  if (parsed.options->update) {
    SignResult signed_build = sign_build(*parsed.options->update);
    if (!signed_build.build) {
      std::fprintf(stderr, "halvane-dev-service: %s\n", signed_build.error.c_str());
      return 2;
    }
    build = std::move(signed_build.build);
  }

  std::string error;
  auto servers = published_servers(parsed.options->game_jars, error);
  if (!servers) {
    std::fprintf(stderr, "halvane-dev-service: %s\n", error.c_str());
    return 2;
  }

  // The signals are taken by sigwait below, so every thread starts with them blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  DevService service(std::move(*parsed.options), std::move(build), std::move(*servers));
  if (!service.bind()) {
    std::fputs("halvane-dev-service: cannot bind 127.0.0.1 on that port\n", stderr);
    return 1;
  }
  std::printf("%s\n", service.base().c_str());
  std::fflush(stdout);

  std::thread server([&] { service.serve(); });
  int sig = 0;
  sigwait(&stop_signals, &sig);
  std::fprintf(stderr, "halvane-dev-service: stopping on signal %d\n", sig);
  service.stop();
  server.join();
  return 0;
}
