// A launcher for the shell tests: the real run_shell with a small command table, reporting the
// window's visibility on standard output ("visible=1" / "visible=0"), so tests can watch it
// from another process. HALVANE_PROBE_DIR names the single-instance folder; HALVANE_PROBE_HIDE=1
// hides the window once it has been shown.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/logging/setup.hpp"
#include "shell/run_shell.hpp"
#include "shell/window_rules.hpp"

namespace {

hv::shell::ShellApp* g_app = nullptr;
int g_last = -1;
bool g_hidden_once = false;

gboolean watch(gpointer) {
  if (!g_app) return G_SOURCE_CONTINUE;
  GtkWindow* w = g_app->find_window(hv::shell::kMainWindow.label);
  int visible = w && gtk_widget_get_visible(GTK_WIDGET(w)) ? 1 : 0;
  if (visible != g_last) {
    g_last = visible;
    std::printf("visible=%d\n", visible);
    std::fflush(stdout);
  }
  const char* hide = std::getenv("HALVANE_PROBE_HIDE");
  if (visible && hide && std::string_view(hide) == "1" && !g_hidden_once) {
    g_hidden_once = true;
    gtk_widget_hide(GTK_WIDGET(w));
  }
  return G_SOURCE_CONTINUE;
}

void dispatch(const hv::CommandContext& ctx, std::string_view cmd, const hv::json::Json& args, hv::Reply reply) {
  if (cmd == "echo") return reply(hv::Answer::success(args));
  if (cmd == "emit") {
    ctx.app.emit(args.value("event", "test_event"), args.value("payload", hv::json::Json()));
    return reply(hv::Answer::success(nullptr));
  }
  reply(hv::Answer::failure("Команда " + std::string(cmd) + " не найдена"));
}

}  // namespace

int main() {
  hv::log::init_logging();
  hv::shell::ShellConfig config;
  config.dispatcher = dispatch;
  if (const char* dir = std::getenv("HALVANE_PROBE_DIR")) config.instance_dir = dir;
  config.hooks.start_discord_presence = [](hv::AppHandle& app) {
    g_app = dynamic_cast<hv::shell::ShellApp*>(&app);
    g_timeout_add(20, watch, nullptr);
  };
  return hv::shell::run_shell(std::move(config));
}
