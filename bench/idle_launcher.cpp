// The launcher itself, as scripts/run.sh starts it, with a control channel for the idle
// benchmark (bench/run-idle.sh) and the end-to-end desktop tests. Each line on standard input is
// one request:
//   js <body>   runs <body> as an async function in the page
//   hide        the tray menu's "Скрыть"
//   show        the tray menu's "Показать"
//   window      the main window's size and the web view's allocation, in logical pixels
// and each gets one line of JSON appended to the answer file named by the first argument: the
// awaited value of the script (null for hide and show), or {"error": message}.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/json/strict_parse.hpp"
#include "lib.hpp"
#include "shell/run_shell.hpp"
#include "shell/shell_app.hpp"
#include "shell/window_ops.hpp"

namespace {

using hv::json::Json;

struct Control {
  hv::shell::ShellApp* app = nullptr;
  int answers = -1;
};

void answer(const Control& c, const Json& value) {
  const std::string line = value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  if (::write(c.answers, line.data(), line.size()) < 0) std::perror("idle bench: answer");
}

void run_script(Control& c, const std::string& body) {
  webkit_web_view_call_async_javascript_function(
      c.app->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
        Json result;
        if (!v) {
          result = Json{{"error", err ? err->message : "the script failed"}};
          if (err) g_error_free(err);
        } else {
          if (!jsc_value_is_undefined(v)) {
            char* text = jsc_value_to_json(v, 0);
            result = text ? Json::parse(text, nullptr, false) : Json();
            g_free(text);
          }
          g_object_unref(v);
        }
        answer(*static_cast<Control*>(data), result);
      },
      &c);
}

// What the window holds as GTK sees it, for a test on a display that has no global coordinates.
Json window_sizes(const Control& c) {
  GtkWindow* w = c.app->find_window(hv::shell::kMainWindow.label);
  if (!w) return Json{{"error", "no main window"}};
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  GtkAllocation view{};
  gtk_widget_get_allocation(GTK_WIDGET(c.app->web_view()), &view);
  return Json{{"mapped", gtk_widget_get_mapped(GTK_WIDGET(w)) != FALSE},
              {"size", {width, height}},
              {"view", {view.width, view.height}}};
}

gboolean on_request(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto& c = *static_cast<Control*>(data);
  if (condition & G_IO_IN) {
    gchar* raw = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr) == G_IO_STATUS_NORMAL && raw) {
      std::string line(raw, length);
      g_free(raw);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (line.rfind("js ", 0) == 0) {
        run_script(c, line.substr(3));
      } else if (line == "hide" || line == "show") {
        hv::shell::on_tray_menu_event(*c.app, line == "hide" ? "hide_app" : "show_app");
        answer(c, nullptr);
      } else if (line == "window") {
        answer(c, window_sizes(c));
      } else {
        answer(c, Json{{"error", "unknown request: " + line}});
      }
      return G_SOURCE_CONTINUE;
    }
    g_free(raw);
  }
  return (condition & (G_IO_HUP | G_IO_ERR)) ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <answer-file>  (requests on standard input)\n", argv[0]);
    return 2;
  }
  static Control control;
  control.answers = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (control.answers < 0) {
    std::perror(argv[1]);
    return 2;
  }
  return hv::run([](hv::shell::ShellConfig& config) {
    // The setup step hands the running application to its first hook; the channel opens there.
    auto presence = std::move(config.hooks.start_discord_presence);
    config.hooks.start_discord_presence = [presence](hv::AppHandle& app) {
      if (presence) presence(app);
      control.app = &dynamic_cast<hv::shell::ShellApp&>(app);
      GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
      g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_request, &control);
      g_io_channel_unref(in);
    };
  });
}
