#pragma once
// A desktop of this test process's own: an X server made the process's display before GTK opens
// one, with openbox as its window manager and xsettingsd serving the desktop's settings
// (XSETTINGS), which a test can change while the program runs. Each test runs in a process of
// its own under ctest; a process whose GTK already has a display keeps it and runs the two
// there.
#include <gdk/gdk.h>

#include <csignal>
#include <memory>
#include <string>

#include "child_process.hpp"
#include "support/env.hpp"

namespace hv::test {

class PrivateDesktop {
 public:
  // `settings`: the desktop's settings in xsettingsd's format ("Net/CursorBlink 1" lines);
  // empty: no settings daemon.
  explicit PrivateDesktop(bool window_manager, const std::string& settings = {}) {
    if (gdk_display_get_default() == nullptr) {
      x_ = std::make_unique<PrivateXServer>(1920, 1080);
      if (x_->display().empty()) return;
      display_ = x_->display();
      ::setenv("DISPLAY", display_.c_str(), 1);
    } else {
      display_ = gdk_display_get_name(gdk_display_get_default());
    }
    if (window_manager) {
      wm_ = std::make_unique<Child>(
          std::vector<std::string>{"/usr/bin/openbox", "--sm-disable", "--startup", "/bin/echo openbox-ready"},
          std::map<std::string, std::string>{{"DISPLAY", display_}}, "/dev/null");
      has_window_manager_ = wm_->wait_line("openbox-ready", std::chrono::seconds(20)).has_value();
    }
    if (!settings.empty()) {
      write_file(settings_file(), settings);
      settings_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/xsettingsd", "-c", settings_file().string()},
                                          std::map<std::string, std::string>{{"DISPLAY", display_}}, "/dev/null");
    }
  }
  const std::string& display() const { return display_; }
  bool has_window_manager() const { return has_window_manager_; }
  // Whether the X server is this process's own rather than a display it was given.
  bool own_display() const { return x_ != nullptr; }
  // Changes the desktop's settings: xsettingsd reads its file again on SIGHUP and tells every
  // program on the display, which sees it once its main loop has run.
  void change_settings(const std::string& settings) {
    write_file(settings_file(), settings);
    if (settings_) ::kill(settings_->pid(), SIGHUP);
  }

 private:
  std::filesystem::path settings_file() const { return folder_.path() / "xsettingsd.conf"; }

  std::unique_ptr<PrivateXServer> x_;
  std::string display_;
  std::unique_ptr<Child> wm_;
  bool has_window_manager_ = false;
  TempDir folder_;
  std::unique_ptr<Child> settings_;
};

}  // namespace hv::test
