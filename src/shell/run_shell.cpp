#include "shell/run_shell.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "core/logging/log.hpp"
#include "core/logging/setup.hpp"
#include "core/read_file.hpp"
#include "platform/single_instance.hpp"
#include "shell/bridge_script.hpp"
#include "shell/csp.hpp"
#include "shell/gl_environment.hpp"
#include "shell/page_files.hpp"
#include "shell/shell_app.hpp"
#include "shell/window_ops.hpp"

namespace hv::shell {
namespace {

constexpr std::string_view kTarget = "halvane_lib::shell";

int fatal(const std::string& message) {
  log::error(kTarget, "shell: fatal error", {log::f("error", message)});
  log::flush_logs();
  std::fprintf(stderr, "halvane: %s\n", message.c_str());
  return 1;
}

platform::SecondStart this_start() {
  platform::SecondStart s;
  std::string all;
  std::error_code ec;
  (void)read_whole_file("/proc/self/cmdline", all, ec);  // unreadable: no arguments
  size_t start = all.find('\0');  // skip the program itself
  while (start != std::string::npos && start + 1 < all.size()) {
    auto end = all.find('\0', start + 1);
    s.args.push_back(all.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = end;
  }
  if (char* cwd = ::getcwd(nullptr, 0)) {
    s.cwd = cwd;
    std::free(cwd);
  }
  return s;
}

// The configuration is built on a short-lived thread with an 8 MiB stack.
bool build_on_large_stack(AppConfig& out) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, 8u << 20);
  struct Job {
    AppConfig* out;
    bool ok = false;
  } job{&out};
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        try {
          *j->out = build_app_config();
          j->ok = true;
        } catch (...) {
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return job.ok;
}

}  // namespace

AppConfig build_app_config() {
  AppConfig c{kMainWindow, content_security_policy(default_csp_hosts(), inline_script_hashes()), {}, {}};
  for (auto op : kShellOperations) c.shell_operations.emplace_back(op);
  for (auto p : page_file_paths()) c.page_files.emplace_back(p);
  return c;
}

int run_shell(ShellConfig config) {
  // The running application, once it exists; a second start is only served from the main loop.
  ShellApp* running = nullptr;

  // 1: single instance. A second start hands over and ends here.
  platform::SingleInstanceOptions si;
  si.dir = config.instance_dir;
  si.self = this_start();
  si.on_second_start = [&running](platform::SecondStart s) {
    post_to_main([&running, s = std::move(s)] {
      if (running) on_second_instance(*running, s.args, s.cwd);
    });
  };
  auto instance = platform::SingleInstance::start(std::move(si));
  if (!instance) return fatal("single instance: " + instance.error());
  if (instance.value()->role() == platform::SingleInstance::Role::Second) return 0;

  // 2-6: shared state, folder picker and process service (both part of ShellApp), setup, dispatcher.
  if (!config.dispatcher) return fatal("no command dispatcher");

  // 11: the generated configuration.
  AppConfig app_config;
  if (!build_on_large_stack(app_config)) return fatal("cannot build the application configuration");

  // 12: the window and the event loop.
  prepare_gl_environment();
  if (!gtk_init_check(nullptr, nullptr)) return fatal("cannot open the display");
  install_default_icon();  // a build without one fails in setup
  auto runtime = std::make_unique<Runtime>(config.runtime_sizes);
  ShellOptions options;
  options.runtime = runtime.get();
  options.cache = config.cache;
  options.dispatcher = std::move(config.dispatcher);
  options.csp = app_config.csp;
  options.instance = instance.value().get();
  auto app = std::make_unique<ShellApp>(std::move(options));

  struct SetupState {
    ShellApp* app;
    std::shared_ptr<ServersCache> cache;
    SetupHooks hooks;
    std::string error;
  } state{app.get(), config.cache, std::move(config.hooks), {}};
  post_to_main([&state, &running] {
    auto r = setup(*state.app, state.cache, state.hooks);
    if (!r) {
      state.error = r.error();
      gtk_main_quit();
      return;
    }
    running = state.app;
  });
  gtk_main();
  running = nullptr;
  if (!state.error.empty()) return fatal("setup: " + state.error);

  // The last window is gone. Tasks may still be running on the runtime; the process ends
  // without waiting for them.
  instance.value()->release();
  log::flush_logs();
  std::_Exit(0);
}

}  // namespace hv::shell
