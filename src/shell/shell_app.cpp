/*
 * Owns the main window, its web view and the tray, and carries traffic between the page and the
 * program. Page commands go through dispatch to the supplied dispatcher; events go back through
 * emit as scripts run in the view. Calls from other threads reach GTK through post_to_main, which
 * is also how run_on_main_thread gets its work done before waiting. Once the window is destroyed,
 * window_ and view_ are null, and the methods that use them check for that.
 */
#include "shell/shell_app.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <vector>

#include "core/app_data.hpp"
#include "core/logging/log.hpp"
#include "core/logging/setup.hpp"
#include "core/read_file.hpp"
#include "platform/single_instance.hpp"
#include "shell/caret_blink.hpp"
#include "shell/minimised_page.hpp"
#include "shell/page_bridge.hpp"
#include "shell/tray.hpp"
#include "shell/web_settings.hpp"
#include "shell/window_rules.hpp"
#include "core/error_text.hpp"

extern char** environ;

namespace hv::shell {
namespace {

constexpr std::string_view kTarget = "halvane_lib::shell";

// Runs one function queued by post_to_main. Returning G_SOURCE_REMOVE makes it run once, after
// which GLib calls free_posted to delete the function and its captures.
gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// std::_Exit runs no destructors or exit handlers, so the log has to be flushed by hand first.
void exit_now(int code) {
  log::flush_logs();
  std::_Exit(code);
}

// Builds the window from its definition: hidden, centred, frameless (the page draws its own
// title bar). Where the screen composites, an empty client-side title bar keeps GTK drawing the
// frame's shadow without any system decoration; elsewhere a shadow cannot be drawn and the
// client-side frame would show as a solid border, so the window is simply undecorated.
GtkWindow* create_window(const WindowDefinition& def) {
  auto* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w, std::string(def.title).c_str());
  gtk_window_set_default_size(w, def.width, def.height);
  GdkGeometry geometry{};
  geometry.min_width = def.min_width;
  geometry.min_height = def.min_height;
  // The mask makes GDK read only the minimum size; the zeros left in the other fields are ignored.
  gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (def.centred) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(w, def.resizable);
  if (!def.decorations) {
    if (def.shadow && gdk_screen_is_composited(gtk_window_get_screen(w))) {
      gtk_window_set_titlebar(w, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    } else {
      gtk_window_set_decorated(w, FALSE);
    }
  }
  return w;
}

// Keeps the program name as the first element, since relaunch passes the list on as argv. For
// "halvane\0--x\0" (12 bytes) the ends are found at 7 and 11, giving "halvane" and "--x", and the
// loop stops at start 12. Two NULs in a row give an empty argument, which is kept.
std::vector<std::string> own_command_line() {
  std::string all;
  std::error_code ec;
  (void)read_whole_file("/proc/self/cmdline", all, ec);  // unreadable: no arguments
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

// The function moves to the heap because it outlives this call; the idle source owns it. If the
// loop is not running yet, it waits there until the loop starts, as the setup step in run_shell
// does.
void post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

// Must run on the thread that will run the GTK loop, because that thread's id is what
// on_main_thread compares with later.
ShellApp::ShellApp(ShellOptions options) : opts_(std::move(options)), main_thread_(std::this_thread::get_id()) {
  if (!opts_.exit) opts_.exit = exit_now;
  if (!opts_.on_window_closed) opts_.on_window_closed = [] { gtk_main_quit(); };
  // The runtime is borrowed and dereferenced here, so options.runtime must not be null and must
  // outlive this object.
  ctx_ = std::make_unique<CommandContext>(CommandContext{*opts_.runtime, *this, opts_.cache});

  window_ = create_window(kMainWindow);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  // The page's local storage (theme, chosen server) lives in the application data folder.
  const auto web_data = app_data_dir() / "webview";
  auto* data_manager = webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                                       "base-cache-directory", (web_data / "cache").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  auto* content = webkit_user_content_manager_new();
  // The scheme and the message handlers are installed before the view exists and before anything
  // loads, so the first page request already finds them.
  install_page_bridge(*this, context_, content, opts_.csp, view_transitions_safe_here());
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       nullptr));
  // The view holds its own reference to the content manager. The reference to context_ is kept
  // until the destructor.
  g_object_unref(content);
  configure_web_view(view_);
  guard_navigation(view_);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_press), this);
  // From here the window owns the view, which is why on_destroy clears both pointers together.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  hide_page_while_minimised(window_, view_);
  stop_caret_blink_when_idle(window_);
  webkit_web_view_load_uri(view_, page_uri(kMainWindow.page).c_str());
}

// The handlers are disconnected first; otherwise destroying the window would call on_destroy and
// report a closed window during teardown. If the user has already closed it, window_ is null and
// that part is skipped.
ShellApp::~ShellApp() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  tray_.reset();
  if (context_) g_object_unref(context_);
}

// The pointers are cleared before the callback, so code it reaches sees that the window is gone.
void ShellApp::on_destroy(GtkWidget*, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  app->window_ = nullptr;
  app->view_ = nullptr;
  app->opts_.on_window_closed();
}

gboolean ShellApp::on_button_press(GtkWidget*, GdkEventButton* e, gpointer self) {
  // Dragging starts from the press that is still held.
  auto& press = static_cast<ShellApp*>(self)->last_press_;
  // A double click adds an event of type GDK_2BUTTON_PRESS after the second press. It matches
  // neither branch, so the second press stays stored until its release.
  if (e->type == GDK_BUTTON_PRESS)
    press = Press{e->button, e->x_root, e->y_root, e->time};
  else if (e->type == GDK_BUTTON_RELEASE)
    press.reset();
  return FALSE;  // the page still gets the press
}

GtkWindow* ShellApp::find_window(std::string_view label) const {
  return label == kMainWindow.label ? window_ : nullptr;
}

// The script is built on the calling thread, so `payload` need not outlive the call. The view is
// checked only on delivery, because the window may close while the script is queued; the event is
// then dropped.
void ShellApp::emit(std::string_view event, const json::Json& payload) {
  std::string script = event_script(event, payload);
  auto deliver = [this, script = std::move(script)] {
    if (view_) webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  if (on_main_thread())
    deliver();
  else
    post_to_main(std::move(deliver));
}

// On the main thread the function runs directly: waiting there would block the very loop that has
// to run it.
void ShellApp::run_on_main_thread(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  std::promise<void> done;
  // Captures by reference: `fn` and `done` live in this stack frame, and the wait below keeps it
  // in place until `fn` has run.
  post_to_main([&] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

void ShellApp::release_single_instance() {
  if (opts_.instance) opts_.instance->release();
}

void ShellApp::exit_process(int code) { opts_.exit(code); }

// Without a dispatcher the failure is replied before this returns. Otherwise `reply` is handed
// over, and answering becomes the dispatcher's job.
void ShellApp::dispatch(std::string_view command, const json::Json& args, Reply reply) {
  if (!opts_.dispatcher) {
    reply(Answer::failure("Команда " + std::string(command) + " не найдена"));
    return;
  }
  opts_.dispatcher(*ctx_, command, args, std::move(reply));
}

void ShellApp::minimize() {
  if (window_) gtk_window_iconify(window_);
}

Result<void, std::string> ShellApp::start_dragging() {
  if (!window_) return fail(std::string("Окно не найдено"));
  if (!last_press_) return fail(std::string("Кнопка мыши не нажата"));
  // Uses the press stored by on_button_press. The window manager takes whole root coordinates, so
  // 812.6 becomes 812.
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_->button), static_cast<gint>(last_press_->x_root),
                             static_cast<gint>(last_press_->y_root), last_press_->time);
  return {};
}

Result<void, std::string> ShellApp::relaunch() {
  std::error_code ec;
  // Resolved before the single instance is released, so a failure here leaves this process still
  // holding it.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(std::string("Не удалось перезапустить лаунчер"));
  auto args = own_command_line();
  if (args.empty()) args.push_back(exe.string());
  std::vector<char*> argv;
  // These pointers refer to the strings in `args`, which must not change before the spawn. The
  // null added below ends the list, as posix_spawn requires.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The new process must find the single instance free, or it would hand over to this one.
  release_single_instance();
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, so `rc` is what gets logged.
  if (int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0) {
    log::error(kTarget, "shell: restart failed", {log::display("error", system_error_text(rc))});
    return fail(std::string("Не удалось перезапустить лаунчер"));
  }
  // The default exit does not return; the line below is reached only with a replacement in
  // ShellOptions.
  exit_process(0);
  return {};
}

// Returns at once; `done` is called later from the dialog's response. It gets a path only when the
// user accepts, and nothing on cancel or when the dialog is closed.
void ShellApp::pick_folder(std::optional<std::string> title, std::optional<std::string> default_path,
                           std::function<void(std::optional<std::string>)> done) {
  auto* dialog = gtk_file_chooser_dialog_new(title ? title->c_str() : nullptr, window_,
                                             GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Отмена", GTK_RESPONSE_CANCEL,
                                             "_Выбрать", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (default_path && !default_path->empty()) {
    std::error_code ec;
    // A default path that is not a directory is ignored. The error_code form keeps a failed check
    // from throwing.
    if (std::filesystem::is_directory(*default_path, ec))
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), default_path->c_str());
  }
  using Done = std::function<void(std::optional<std::string>)>;
  auto* held = new Done(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        std::optional<std::string> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
          if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
            chosen = path;
            g_free(path);
          }
        }
        // Moved out first, because destroying the dialog deletes the held copy. Calling it last
        // means the dialog is already gone when `done` runs.
        auto fn = std::move(*static_cast<Done*>(data));
        gtk_widget_destroy(GTK_WIDGET(d));  // frees `data` through the destroy notify
        fn(std::move(chosen));
      }),
      held, +[](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

// Keeping another tray destroys the previous one. Until the first is kept, both getters below
// return null.
void ShellApp::keep_tray(std::unique_ptr<Tray> tray) { tray_ = std::move(tray); }
GtkStatusIcon* ShellApp::tray_icon() const { return tray_ ? tray_->status_icon() : nullptr; }
GtkWidget* ShellApp::tray_menu() const { return tray_ ? tray_->menu() : nullptr; }

}  // namespace hv::shell
