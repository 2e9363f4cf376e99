// The page learns from its own visibility state when the window is hidden through the tray and
// shown again, on the real window under the X server.
#include <gtest/gtest.h>

#include "live_shell.hpp"
#include "shell/window_ops.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;

class PageVisibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = &test::live_shell();
    ASSERT_TRUE(shell_->app) << "no display";
    show_main_window(*shell_->app);
    ASSERT_TRUE(page_sees("visible")) << "the shown window's page is " << state();
    // Every change of the page's state from here on, in order, as the page's own listeners see it.
    // The page is shared by the tests of this process: each test has a listener of its own.
    shell_->js(R"(window.__seen = [];
                  window.__onVisibility = () => window.__seen.push(document.visibilityState);
                  document.addEventListener('visibilitychange', window.__onVisibility);)");
  }
  void TearDown() override {
    if (shell_ && shell_->app) {
      shell_->js("document.removeEventListener('visibilitychange', window.__onVisibility);");
      show_main_window(*shell_->app);  // the next test starts from a shown window
      iconified(false);
    }
  }
  void iconified(bool yes) { test::send_iconified(shell_->window(), yes); }
  std::string state() { return shell_->js("return document.visibilityState;").get<std::string>(); }
  bool page_sees(const std::string& want, std::chrono::milliseconds timeout = 5s) {
    return test::spin_until([&] { return state() == want; }, timeout);
  }
  test::LiveShell* shell_ = nullptr;
};

TEST_F(PageVisibilityTest, HideAndShowThroughTheTrayReachThePage) {
  on_tray_menu_event(*shell_->app, "hide_app");
  EXPECT_TRUE(page_sees("hidden")) << "the hidden window's page is " << state();
  EXPECT_EQ(shell_->js("return document.hidden;"), true);

  on_tray_menu_event(*shell_->app, "show_app");
  EXPECT_TRUE(page_sees("visible")) << "the shown window's page is " << state();
  EXPECT_EQ(shell_->js("return window.__seen;"), json::Json::parse(R"(["hidden","visible"])"));
}

TEST_F(PageVisibilityTest, MinimisedWindowIsHiddenToThePage) {
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(shell_->app->web_view()));
  iconified(true);
  EXPECT_TRUE(page_sees("hidden")) << "the minimised window's page is " << state();
  iconified(false);
  EXPECT_TRUE(page_sees("visible")) << "the restored window's page is " << state();
  EXPECT_EQ(shell_->js("return window.__seen;"), json::Json::parse(R"(["hidden","visible"])"));
  EXPECT_EQ(shell_->js("return window.innerWidth;"), width) << "the restored page changed its size";
}

}  // namespace
}  // namespace hv::shell
