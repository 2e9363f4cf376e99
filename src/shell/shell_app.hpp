#pragma once
// The running desktop shell: the window `main` with its web view, the tray, and the application
// handle that operations use to emit events and reach the window. Created and used on the main
// (GTK) thread; emit and run_on_main_thread may be called from any thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/app_handle.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "ipc/dispatcher.hpp"
#include "shell/dispatcher_fn.hpp"

namespace hv::platform {
class SingleInstance;
}

namespace hv::shell {

class Tray;

struct ShellOptions {
  Runtime* runtime = nullptr;
  std::shared_ptr<ServersCache> cache;
  Dispatcher dispatcher;
  std::string csp;                                  // the page's content-security policy
  platform::SingleInstance* instance = nullptr;     // released on demand
  std::function<void(int)> exit;                    // default: flush the log, end the process at once
  std::function<void()> on_window_closed;           // default: leave the event loop
};

// Runs `fn` on the main loop's thread, later (never inline).
void post_to_main(std::function<void()> fn);

class ShellApp final : public AppHandle {
 public:
  // Creates the window `main` (hidden) and its web view loading the embedded page.
  explicit ShellApp(ShellOptions options);
  ~ShellApp() override;
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  void emit(std::string_view event, const json::Json& payload) override;
  void run_on_main_thread(std::function<void()> fn) override;
  void release_single_instance() override;
  void exit_process(int code) override;

  // The window with this label while it exists ("main" is the only one).
  GtkWindow* find_window(std::string_view label) const;
  WebKitWebView* web_view() const { return view_; }
  Runtime& runtime() { return *opts_.runtime; }
  const std::shared_ptr<ServersCache>& cache() const { return opts_.cache; }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // One command call from the page; `reply` may be called from any thread.
  void dispatch(std::string_view command, const json::Json& args, Reply reply);

  // Shell operations the page may call directly.
  void minimize();
  Result<void, std::string> start_dragging();
  // Releases the single instance, starts this program again and ends this process.
  Result<void, std::string> relaunch();
  void pick_folder(std::optional<std::string> title, std::optional<std::string> default_path,
                   std::function<void(std::optional<std::string>)> done);

  // The tray lives as long as the application.
  void keep_tray(std::unique_ptr<Tray> tray);
  // The XEmbed icon while the tray uses it (no StatusNotifierWatcher), and the tray's GTK menu.
  GtkStatusIcon* tray_icon() const;
  GtkWidget* tray_menu() const;

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer self);

  ShellOptions opts_;
  std::thread::id main_thread_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<Tray> tray_;
  struct Press {
    guint button;
    double x_root, y_root;
    guint32 time;
  };
  std::optional<Press> last_press_;
  std::unique_ptr<CommandContext> ctx_;
};

}  // namespace hv::shell
