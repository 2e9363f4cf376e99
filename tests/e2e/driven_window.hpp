#pragma once
// The real launcher with its window on a private desktop: an X server of a chosen size, a window
// manager when asked for (openbox), or a Wayland compositor (weston, headless) with one output of
// a chosen size; a D-Bus session with or without a password store, and the
// development service on 127.0.0.1. The launcher is the program itself with a control channel
// (bench/idle_launcher.cpp): scripts run in its page, and presses go through the X server as a
// player's would (xdotool). Wayland gives a client no way to press for the player: there the page
// is all a test can drive.
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "core/json/strict_parse.hpp"
#include "processes.hpp"
#include "shell/weston.hpp"
#include "support/env.hpp"

namespace hv::e2e {

inline std::filesystem::path driven_launcher_path() {
#ifdef HALVANE_DRIVEN_LAUNCHER
  return HALVANE_DRIVEN_LAUNCHER;
#else
  return {};
#endif
}

struct WaylandOutput {
  int width = 0, height = 0;
};

struct Desktop {
  std::string screen = "1920x1080x24";
  std::optional<WaylandOutput> wayland = {};  // instead of the X server
  bool window_manager = false;
  bool password_store = true;
  std::map<std::string, std::string> env = {};  // laid over the launcher's environment
};

// Turns until `done` holds or `timeout` passes, looking again every 20 ms.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    ::usleep(20000);
  }
  return true;
}

// Page helpers every script gets as `b`: wait for a condition, whether a text shows, a button by
// its text or name, typing into a field, and place(el): the element brought into view as a
// player would scroll to it, with its rectangle in the page, whether the page shows it there
// whole and on top, and its middle in screen pixels. (A script is sent as one line: no line
// comments in it.)
inline constexpr std::string_view kPageHelpers = R"JS(const b = {
  async until(what, test, ms = 60000) {
    const end = Date.now() + ms;
    while (!test()) {
      if (Date.now() > end) throw new Error("timed out waiting for " + what);
      await new Promise((r) => setTimeout(r, 50));
    }
  },
  shows: (text) => !!document.body && document.body.innerText.includes(text),
  button: (text) => [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === text || e.getAttribute("aria-label") === text),
  type(el, value) {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  },
  place(el) {
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    const inside = r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    return { rect: [r.left, r.top, r.right, r.bottom], inside, onTop: !!hit && el.contains(hit),
             screen: [Math.round((screenX + x) * devicePixelRatio), Math.round((screenY + y) * devicePixelRatio)] };
  },
};
await b.until("the page", () => location.protocol === "halvane:" && document.readyState === "complete" && !!document.body);
)JS";

class DrivenWindow {
 public:
  explicit DrivenWindow(const Desktop& desktop) {
    // A launcher that crashed must fail the test, not end it: a request to it then fails to write.
    ::signal(SIGPIPE, SIG_IGN);
    std::filesystem::create_directories(home_.path() / "runtime");
    std::filesystem::permissions(home_.path() / "runtime", std::filesystem::perms::owner_all);
    std::map<std::string, std::string> display_env;
    if (desktop.wayland) {
      weston_.emplace(desktop.wayland->width, desktop.wayland->height);
      if (!weston_->ready()) {
        failure_ = "weston did not start: " + weston_->log();
        return;
      }
      // The launcher's runtime folder is the compositor's, where its socket lies.
      display_env = weston_->env();
    } else {
      if (!start_x_desktop(desktop)) return;
      display_env = {{"DISPLAY", display_},
                     {"WAYLAND_DISPLAY", ""},
                     {"XDG_RUNTIME_DIR", (home_.path() / "runtime").string()}};
    }
    std::vector<std::string> bus_argv{"dbus-daemon", "--session", "--nofork", "--print-address=1"};
    if (!desktop.password_store) {
      // A session bus that starts nothing on demand: no password store appears in it.
      const auto config = home_.path() / "bus.conf";
      std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
      bus_argv = {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"};
    }
    bus_.emplace(bus_argv, std::map<std::string, std::string>{}, home_.path() / "dbus.txt");
    auto bus_address = bus_->read_line(10s);
    if (!bus_address || bus_address->empty()) {
      failure_ = "no D-Bus session: " + test::read_file(home_.path() / "dbus.txt");
      return;
    }
    service_.emplace(std::vector<std::string>{}, home_.path() / "service.txt");
    if (service_->base().empty()) {
      failure_ = "the development service did not start";
      return;
    }
    std::map<std::string, std::string> env{
        {"DBUS_SESSION_BUS_ADDRESS", *bus_address},
        {"APPDATA", appdata_.path().string()},
        {"LAUNCHER_API_BASE", service_->base()},
        {"HOME", home_.path().string()},
        {"XDG_DATA_HOME", (home_.path() / "data").string()},
        {"NO_COLOR", "1"},
        {"NO_AT_BRIDGE", "1"},
        {"HALVANE_NO_INSTALL", "1"},
        {"GDK_SCALE", ""},
        {"GDK_DPI_SCALE", ""},
    };
    for (const auto& [k, v] : display_env) env[k] = v;
    for (const auto& [k, v] : desktop.env) env[k] = v;
    std::vector<std::string> argv{driven_launcher_path().string(), answers_path().string()};
    if (desktop.password_store) argv.insert(argv.begin(), (source_dir() / "scripts/with-keyring.sh").string());
    launcher_.emplace(argv, env, log_path(), true);
  }

  DrivenWindow(const DrivenWindow&) = delete;
  DrivenWindow& operator=(const DrivenWindow&) = delete;
  ~DrivenWindow() {
    launcher_.reset();
    // Ended in order, so that the X server removes its lock and socket for the next one.
    if (xserver_ && xserver_->started()) {
      xserver_->signal(SIGTERM);
      xserver_->wait_exit(10s);
    }
  }

  // Empty once the desktop and the launcher started; else what went wrong.
  const std::string& failure() const { return failure_; }
  const std::string& display() const { return display_; }
  std::filesystem::path log_path() const { return home_.path() / "launcher.txt"; }
  std::string log() const { return test::read_file(log_path()); }

  // The launcher's exit code once it has ended, or nothing while it runs.
  std::optional<int> ended() { return launcher_->wait_exit(0ms); }

  // Runs `body` (with the helpers as `b`) as an async function in the page and returns its
  // awaited value; {"error": …} when the script failed or the launcher ended first.
  json::Json js(const std::string& body, std::chrono::milliseconds timeout = 120s) {
    std::string line = "js " + std::string(kPageHelpers) + body;
    std::replace(line.begin(), line.end(), '\n', ' ');
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto value = ask(line, timeout);
      // A script sent while the page was still being replaced by its first load is lost: again.
      if (value.is_object() && value.value("error", "").find("no longer reachable") != std::string::npos) continue;
      return value;
    }
    return json::Json{{"error", "the page never became reachable"}};
  }

  // The window's size and the web view's allocation as the launcher's GTK has them:
  // {"mapped": bool, "size": [w, h], "view": [w, h]}.
  json::Json window_sizes() { return ask("window", 10s); }

  // A press and release of the left button at (x, y) of the screen, through the X server (in
  // order after the move; "--sync" would wait for ever when the pointer is already there).
  bool press(int x, int y) {
    Child tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"},
               {{"DISPLAY", display_}}, home_.path() / "xdotool.txt");
    auto code = tool.wait_exit(15s);
    return code && *code == 0;
  }

 private:
  std::filesystem::path answers_path() const { return home_.path() / "answers.txt"; }

  // An X server of the desktop's size, and its window manager when it has one.
  bool start_x_desktop(const Desktop& desktop) {
    // A display number of its own, away from the low ones other servers pick for themselves
    // (-displayfd alone) and the first ones from 99 that xvfb-run takes: a number some server
    // holds makes Xvfb end, and the next one is tried.
    for (int attempt = 0, n = 400 + static_cast<int>(::getpid() % 400); attempt < 40 && display_.empty();
         ++attempt, ++n) {
      xserver_.reset();
      xserver_.emplace(std::vector<std::string>{"Xvfb", ":" + std::to_string(n), "-displayfd", "1", "-screen", "0",
                                                desktop.screen, "-nolisten", "tcp", "-noreset"},
                       std::map<std::string, std::string>{}, home_.path() / "xvfb.txt");
      if (auto number = xserver_->read_line(20s); number && *number == std::to_string(n)) display_ = ":" + *number;
    }
    if (display_.empty()) {
      failure_ = "Xvfb did not start: " + test::read_file(home_.path() / "xvfb.txt");
      return false;
    }
    // (-noreset: a server that resets whenever its last client leaves refuses the next one meanwhile.)
    if (!wait_until([&] { return display_opens() || xserver_->wait_exit(0ms); }, 20s) || xserver_->wait_exit(0ms)) {
      failure_ = "the display " + display_ + " does not open: " + test::read_file(home_.path() / "xvfb.txt");
      return false;
    }
    if (desktop.window_manager) {
      wm_.emplace(std::vector<std::string>{"sh", "-c", "exec openbox --sm-disable >>\"$0\" 2>&1",
                                           (home_.path() / "wm.txt").string()},
                  std::map<std::string, std::string>{{"DISPLAY", display_}});
      if (!wait_until([&] { return window_manager_runs(); }, 20s)) {
        auto code = wm_->wait_exit(0ms);
        failure_ = "openbox did not start (" + (code ? "ended with " + std::to_string(*code) : std::string("running")) +
                   "): " + test::read_file(home_.path() / "wm.txt");
        return false;
      }
    }
    return true;
  }

  // One request and its answer, or {"error": …} when the launcher ended or kept silent.
  json::Json ask(const std::string& line, std::chrono::milliseconds timeout) {
    const size_t asked = answers_read_;
    if (!launcher_->write(line + "\n")) return json::Json{{"error", "the launcher ended"}};
    std::optional<std::string> answer;
    wait_until(
        [&] {
          answer = answer_after(asked);
          return answer || ended();
        },
        timeout);
    if (!answer) return json::Json{{"error", ended() ? "the launcher ended" : "no answer in time"}};
    return json::Json::parse(*answer, nullptr, false);
  }

  // The answer line after the first `asked` ones, once it is whole.
  std::optional<std::string> answer_after(size_t asked) {
    const std::string all = test::read_file(answers_path());
    size_t start = 0;
    for (size_t i = 0; i < asked; ++i) {
      start = all.find('\n', start);
      if (start == std::string::npos) return std::nullopt;
      ++start;
    }
    const size_t end = all.find('\n', start);
    if (end == std::string::npos) return std::nullopt;
    answers_read_ = asked + 1;
    return all.substr(start, end - start);
  }

  // Defined with the X helpers, in the test file.
  bool display_opens();
  bool window_manager_runs();

  test::TempDir appdata_, home_;
  std::optional<test::PrivateWeston> weston_;
  std::optional<Child> xserver_, wm_, bus_;
  std::optional<DevServiceProcess> service_;
  std::optional<Child> launcher_;
  std::string display_, failure_;
  size_t answers_read_ = 0;
};

}  // namespace hv::e2e
