#pragma once
// One real shell for the in-process tests: the GTK window `main` with its WebKit view showing
// the embedded page, a small command table, and a way to run script in the page and wait for
// its (awaited) result. Needs a display (the suites run under xvfb-run).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "shell/page_files.hpp"
#include "shell/run_shell.hpp"
#include "shell/setup.hpp"
#include "shell/shell_app.hpp"
#include "support/env.hpp"

namespace hv::test {

// Turns the main loop until `done` holds or `timeout` passes.
inline bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void spin_for(std::chrono::milliseconds t) {
  spin_until([] { return false; }, t);
}

struct LiveShell {
  TempAppData appdata;  // the web view keeps its storage in the application data folder
  Runtime runtime{Runtime::Sizes{2, 2}};
  std::mutex mu;
  std::vector<int> exits;
  std::vector<std::string> commands;
  std::thread::id dispatch_thread;
  std::unique_ptr<shell::ShellApp> app;

  LiveShell() {
    if (!gtk_init_check(nullptr, nullptr)) return;
    shell::install_default_icon();
    shell::ShellOptions o;
    o.runtime = &runtime;
    o.csp = shell::build_app_config().csp;
    o.exit = [this](int code) {
      std::lock_guard lk(mu);
      exits.push_back(code);
    };
    o.on_window_closed = [] {};
    o.dispatcher = [this](const CommandContext& ctx, std::string_view cmd, const json::Json& args, Reply reply) {
      {
        std::lock_guard lk(mu);
        commands.emplace_back(cmd);
        dispatch_thread = std::this_thread::get_id();
      }
      if (cmd == "echo") return reply(Answer::success(args));
      if (cmd == "fail") return reply(Answer::failure("Сервер с ID 7 не найден"));
      if (cmd == "later") {
        // Answered from a worker thread, like a task command.
        ctx.runtime.spawn([reply, args] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          reply(Answer::success(json::Json{{"late", args.value("n", 0)}}));
        });
        return;
      }
      if (cmd == "twice") {
        reply(Answer::success("first"));
        reply(Answer::success("second"));
        return;
      }
      if (cmd == "emit") {
        auto* app = &ctx.app;
        ctx.runtime.spawn([app, args] { app->emit(args.value("event", ""), args.value("payload", json::Json())); });
        return reply(Answer::success(nullptr));
      }
      reply(Answer::failure("Команда " + std::string(cmd) + " не найдена"));
    };
    app = std::make_unique<shell::ShellApp>(std::move(o));
    spin_until([this] { return js("return document.readyState === 'complete' && !!window.__HALVANE__;") == true; });
  }

  // Runs `body` as an async function in the page and returns its awaited result as JSON; a
  // thrown error comes back as {"error": message}.
  json::Json js(const std::string& body) {
    struct Call {
      bool done = false;
      json::Json result;
    } call;
    webkit_web_view_call_async_javascript_function(
        app->web_view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer data) {
          auto* c = static_cast<Call*>(data);
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
          if (!v) {
            c->result = json::Json{{"error", err ? err->message : "?"}};
            if (err) g_error_free(err);
          } else {
            if (jsc_value_is_undefined(v)) {
              c->result = nullptr;
            } else {
              char* text = jsc_value_to_json(v, 0);
              c->result = text ? json::Json::parse(text, nullptr, false) : json::Json();
              g_free(text);
            }
            g_object_unref(v);
          }
          c->done = true;
        },
        &call);
    spin_until([&] { return call.done; });
    return call.result;
  }

  std::vector<int> exit_codes() {
    std::lock_guard lk(mu);
    return exits;
  }

  GtkWindow* window() const { return app->find_window("main"); }
};

// The process-wide shell, created on first use and kept to the end of the process.
inline LiveShell& live_shell() {
  static LiveShell* shell = new LiveShell();
  return *shell;
}

// What the desktop tells a window when it is minimised or restored, delivered as GTK delivers
// it (the test's X server may have no window manager to do it).
inline void send_iconified(GtkWindow* window, bool yes) {
  GdkEvent* e = gdk_event_new(GDK_WINDOW_STATE);
  e->window_state.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  e->window_state.changed_mask = GDK_WINDOW_STATE_ICONIFIED;
  e->window_state.new_window_state = yes ? GDK_WINDOW_STATE_ICONIFIED : GdkWindowState{};
  gboolean handled = FALSE;
  g_signal_emit_by_name(window, "window-state-event", e, &handled);
  gdk_event_free(e);
}

inline bool fixture_page() { return std::string_view(HALVANE_PAGE_ROOT).ends_with("tests/fixtures/page"); }

}  // namespace hv::test
