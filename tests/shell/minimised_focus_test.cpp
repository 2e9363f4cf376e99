// The keyboard comes back to the page after a minimise: keys typed into a field before the
// window is minimised and after it is restored all reach that field, and Enter reaches the page.
// Real key events (XTest) on the real window, on a desktop of its own with a window manager.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>

#include "live_shell.hpp"
#include "private_desktop.hpp"
#include "shell/window_ops.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;

test::PrivateDesktop& desktop() {
  static test::PrivateDesktop d(true);
  return d;
}

class MinimisedFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop();
    shell_ = &test::live_shell();
    ASSERT_TRUE(shell_->app) << "no display";
    window_ = shell_->window();
    view_ = GTK_WIDGET(shell_->app->web_view());
    show_main_window(*shell_->app);
    gtk_window_present(window_);
    ASSERT_TRUE(test::spin_until([&] { return gtk_window_is_active(window_); }, 10s)) << "the window never got the keyboard";
    ASSERT_TRUE(test::spin_until([&] { return gtk_window_get_focus(window_) == view_; }, 5s)) << "the page has no focus";
  }

  // Puts a fresh sign-in form on the page with the keyboard in its first field.
  void sign_in_form() {
    // A sign-in form of the test's own on whatever page the shell shows: what Enter sends is
    // kept in window.__sent.
    ASSERT_EQ(shell_->js(R"(
        document.getElementById('hv-test-form')?.remove();
        const form = document.createElement('form');
        form.id = 'hv-test-form';
        form.innerHTML = '<input id="hv-login" autocomplete="off"><input id="hv-password" type="password">';
        form.addEventListener('keydown', (e) => {
          if (e.key === 'Enter') window.__sent = form.elements[0].value + '|' + form.elements[1].value;
        });
        form.addEventListener('submit', (e) => e.preventDefault());
        document.body.append(form);
        delete window.__sent;
        form.elements[0].focus();
        return document.activeElement.id;)"),
              "hv-login");
    ASSERT_TRUE(test::spin_until([&] { return shell_->js("return document.hasFocus();") == true; }, 5s));
  }

  // Runs xdotool on the shell's display and waits for it to end.
  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/env", "xdotool"});
    test::Child c(args, {{"DISPLAY", gdk_display_get_name(gdk_display_get_default())}});
    ASSERT_EQ(c.wait_exit(10s), 0) << args[2];
  }
  std::string field(const char* id) {
    auto v = shell_->js(std::string("return document.getElementById('") + id + "').value;");
    return v.is_string() ? v.get<std::string>() : "";
  }
  bool page_sees(const char* state) {
    return test::spin_until(
        [&] { return shell_->js("return document.visibilityState;") == json::Json(state); }, 5s);
  }
  std::string xid() { return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window_)))); }

  test::LiveShell* shell_ = nullptr;
  GtkWindow* window_ = nullptr;
  GtkWidget* view_ = nullptr;
};

TEST_F(MinimisedFocusTest, KeysTypedAfterARestoreReachTheFocusedField) {
  struct Way {
    const char* name;
    bool needs_window_manager;
    std::function<void(bool)> minimise;  // true: minimise, false: restore
  };
  const Way ways[] = {
      {"window-state events", false, [this](bool yes) { test::send_iconified(window_, yes); }},
      {"the window manager", true, [this](bool yes) { xdotool({yes ? "windowminimize" : "windowactivate", xid()}); }},
  };
  for (const Way& way : ways) {
    if (way.needs_window_manager && !desktop().has_window_manager()) {
      ASSERT_FALSE(desktop().own_display()) << "openbox did not start on the test's own display";
      continue;  // a shared display, by hand
    }
    SCOPED_TRACE(way.name);
    sign_in_form();
    xdotool({"type", "de"});
    ASSERT_TRUE(test::spin_until([&] { return field("hv-login") == "de"; }, 5s)) << field("hv-login");

    way.minimise(true);
    ASSERT_TRUE(page_sees("hidden"));
    way.minimise(false);
    ASSERT_TRUE(page_sees("visible"));
    ASSERT_TRUE(test::spin_until([&] { return gtk_window_is_active(window_); }, 10s));

    EXPECT_EQ(gtk_window_get_focus(window_), view_) << "the restored window's page has no keyboard focus";
    EXPECT_EQ(shell_->js("return [document.activeElement.id, document.activeElement.selectionStart];"),
              json::Json::parse(R"(["hv-login", 2])"))
        << "the field lost its focus or its caret";
    xdotool({"type", "mo"});
    xdotool({"key", "Tab"});
    xdotool({"type", "demo-pass"});
    xdotool({"key", "Return"});
    ASSERT_TRUE(test::spin_until([&] { return shell_->js("return window.__sent ?? null;").is_string(); }, 5s))
        << "Enter did not reach the page; the field holds \"" << field("hv-login") << "\"";
    EXPECT_EQ(shell_->js("return window.__sent;"), "demo|demo-pass");
  }
}

}  // namespace
}  // namespace hv::shell
