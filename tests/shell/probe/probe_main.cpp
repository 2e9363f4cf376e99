// A launcher for the shell tests: the real run_shell with a small command table, reporting the
// window on standard output ("pid=… visible=1", "geom=WxH+X+Y" once mapped), so tests can watch
// it from another process. HALVANE_PROBE_DIR names the single-instance folder;
// HALVANE_PROBE_HIDE=1 hides the window once it has been shown; HALVANE_PROBE_RELAUNCH=1 restarts
// the program once it has been shown (the new process does not restart again);
// HALVANE_PROBE_QUIT=1 picks the tray's quit item, HALVANE_PROBE_CLOSE=1 closes the window,
// HALVANE_PROBE_QUIT_ON_VISIT=1 quits as soon as the page has reported its start. It also says
// whether the tray uses the status icon ("status_icon=1" or 0, on each change) and when the page
// has loaded ("page=loaded").
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "core/logging/setup.hpp"
#include "shell/run_shell.hpp"
#include "shell/shell_app.hpp"
#include "shell/window_ops.hpp"
#include "shell/window_rules.hpp"

namespace {

hv::shell::ShellApp* g_app = nullptr;
int g_last = -1;
int g_last_status_icon = -1;
bool g_hidden_once = false;
std::string g_geom;

bool env_is(const char* name, std::string_view value) {
  const char* v = std::getenv(name);
  return v && value == v;
}

gboolean watch(gpointer) {
  if (!g_app) return G_SOURCE_CONTINUE;
  GtkWindow* w = g_app->find_window(hv::shell::kMainWindow.label);
  int visible = w && gtk_widget_get_visible(GTK_WIDGET(w)) ? 1 : 0;
  if (visible != g_last) {
    g_last = visible;
    std::printf("pid=%d visible=%d\n", static_cast<int>(getpid()), visible);
    std::fflush(stdout);
  }
  if (g_app->tray_menu()) {  // set up
    int status_icon = g_app->tray_icon() ? 1 : 0;
    if (status_icon != g_last_status_icon) {
      g_last_status_icon = status_icon;
      std::printf("status_icon=%d\n", status_icon);
      std::fflush(stdout);
    }
  }
  if (w && gtk_widget_get_mapped(GTK_WIDGET(w))) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(w)), &r);
    auto geom = std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                std::to_string(r.y);
    if (geom != g_geom) {
      g_geom = geom;
      std::printf("geom=%s\n", geom.c_str());
      std::fflush(stdout);
    }
  }
  if (visible && env_is("HALVANE_PROBE_HIDE", "1") && !g_hidden_once) {
    g_hidden_once = true;
    gtk_widget_hide(GTK_WIDGET(w));
  }
  if (visible && env_is("HALVANE_PROBE_QUIT", "1")) hv::shell::on_tray_menu_event(*g_app, "quit");
  if (visible && env_is("HALVANE_PROBE_CLOSE", "1")) {
    unsetenv("HALVANE_PROBE_CLOSE");
    gtk_window_close(w);
    return G_SOURCE_REMOVE;
  }
  if (visible && env_is("HALVANE_PROBE_RELAUNCH", "1")) {
    unsetenv("HALVANE_PROBE_RELAUNCH");
    auto r = g_app->relaunch();
    std::printf("relaunch failed: %s\n", r ? "" : r.error().c_str());
    std::fflush(stdout);
  }
  return G_SOURCE_CONTINUE;
}

void dispatch(const hv::CommandContext& ctx, std::string_view cmd, const hv::json::Json& args, hv::Reply reply) {
  if (cmd == "echo") return reply(hv::Answer::success(args));
  if (cmd == "visit") {
    std::printf("visit=%d\n", args.value("n", 0));
    std::fflush(stdout);
    reply(hv::Answer::success(nullptr));
    if (env_is("HALVANE_PROBE_QUIT_ON_VISIT", "1"))
      g_idle_add(+[](gpointer) -> gboolean { hv::shell::on_tray_menu_event(*g_app, "quit"); return G_SOURCE_REMOVE; }, nullptr);
    return;
  }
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
    g_signal_connect(g_app->web_view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                       if (e != WEBKIT_LOAD_FINISHED) return;
                       std::printf("page=loaded\n");
                       std::fflush(stdout);
                     }),
                     nullptr);
    g_timeout_add(20, watch, nullptr);
  };
  return hv::shell::run_shell(std::move(config));
}
