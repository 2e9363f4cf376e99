// The real launcher's window in the situations players' desktops put it in: a view that paints
// without compositing (no GPU render node here), screens smaller than the window's designed
// minimum (1024 x 600, and 1920 x 1080 at scale 2; 1024 x 600 under Wayland too), and a session
// without a password store.
#include <gtest/gtest.h>

#include "driven_window.hpp"
#ifdef HALVANE_DRIVEN_LAUNCHER
#include "shell/web_settings.hpp"
#endif

// Last: see xlib.hpp.
#include "xlib.hpp"

namespace hv::e2e {

namespace {

// A window property of 32-bit items, or nothing.
std::optional<std::vector<long>> property(Display* d, Window w, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, 0), 0, 64, 0, type, &actual, &format, &count, &after, &data) != 0 ||
      !data)
    return std::nullopt;
  std::vector<long> out(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + (format == 32 ? count : 0));
  XFree(data);
  if (out.empty()) return std::nullopt;
  return out;
}

struct ScreenRect {
  long x = 0, y = 0, width = 0, height = 0;
};

// The launcher's shown window on the screen (its position on the root and its size), and the
// work area the window manager gives (the whole screen without one).
struct Placement {
  std::optional<ScreenRect> window;
  ScreenRect work_area;
};

std::optional<Window> find_shown(Display* d, Window w, int depth) {
  XWindowAttributes attrs;
  char* name = nullptr;
  if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable && attrs.width > 100 && XFetchName(d, w, &name)) {
    const bool ours = name && std::string_view(name) == "Halvane";
    XFree(name);
    if (ours) return w;
  }
  if (depth == 0) return std::nullopt;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) found = find_shown(d, children[i], depth - 1);
    if (children) XFree(children);
  }
  return found;
}

Placement placement(const std::string& display) {
  Placement p;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return p;
  Window root = DefaultRootWindow(d);
  XWindowAttributes screen;
  XGetWindowAttributes(d, root, &screen);
  p.work_area = {0, 0, screen.width, screen.height};
  if (auto area = property(d, root, "_NET_WORKAREA", XA_CARDINAL); area && area->size() >= 4)
    p.work_area = {(*area)[0], (*area)[1], (*area)[2], (*area)[3]};
  if (auto w = find_shown(d, root, 3)) {
    XWindowAttributes attrs;
    XGetWindowAttributes(d, *w, &attrs);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, *w, root, 0, 0, &x, &y, &child);
    p.window = ScreenRect{x, y, attrs.width, attrs.height};
  }
  XCloseDisplay(d);
  return p;
}

}  // namespace

bool DrivenWindow::display_opens() {
  Display* d = XOpenDisplay(display_.c_str());
  if (d) XCloseDisplay(d);
  return d != nullptr;
}

bool DrivenWindow::window_manager_runs() {
  Display* d = XOpenDisplay(display_.c_str());
  if (!d) return false;
  const bool runs = property(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).has_value();
  XCloseDisplay(d);
  return runs;
}

namespace {

constexpr std::string_view kThemeButton = "Сменить тему";

#ifdef HALVANE_E2E_REAL_PAGE
constexpr bool kRealPage = true;
#else
constexpr bool kRealPage = false;
#endif

#define SKIP_WITHOUT_SHELL()                                                                    \
  if (driven_launcher_path().empty()) GTEST_SKIP() << "this build has no desktop shell";        \
  if (!kRealPage) GTEST_SKIP() << "this build embeds the small test page, which has no screens"

// Waits for the desktop and the launcher's sign-in form.
#define START_AT_SIGN_IN(w)                                                                     \
  ASSERT_EQ(w.failure(), "");                                                                   \
  ASSERT_EQ(w.js("await b.until('the sign-in form', () => b.shows('Вход в аккаунт') || "       \
                 "b.shows('Нет связи с Halvane')); return b.shows('Вход в аккаунт');"),         \
            true)                                                                               \
      << w.log()

std::string theme(DrivenWindow& w) { return w.js("return document.documentElement.dataset.theme;").dump(); }

// Presses the page's `control` (a button's text or name) where the screen shows it.
void press(DrivenWindow& w, std::string_view control) {
  auto at = w.js("return b.place(b.button(" + json::Json(std::string(control)).dump() + ")).screen;");
  ASSERT_TRUE(at.is_array()) << control << ": " << at.dump() << "\n" << w.log();
  ASSERT_TRUE(w.press(at[0].get<int>(), at[1].get<int>())) << control;
}

class ThemeButtonTest : public ::testing::TestWithParam<bool> {};

TEST_P(ThemeButtonTest, TwoPressesOnTheSignInScreenSwitchTheThemeAndBack) {
  SKIP_WITHOUT_SHELL();
  DrivenWindow w(Desktop{.screen = "1920x1080x24", .window_manager = GetParam()});
  START_AT_SIGN_IN(w);
  // Without a GPU render node (this machine) the view paints without compositing and the page
  // is told to switch without a view transition; the launcher inherits this process's
  // environment, so it decides as this process does.
#ifdef HALVANE_DRIVEN_LAUNCHER
  EXPECT_EQ(w.js("return window.__HALVANE__.window.viewTransitions;"), shell::view_transitions_safe_here());
#endif
  ASSERT_EQ(theme(w), "\"dark\"");
  for (const char* expected : {"light", "dark"}) {
    press(w, kThemeButton);
    const std::string wait = std::string("await b.until('the theme', () => document.documentElement.dataset.theme === '") +
                             expected + "', 10000); return localStorage.getItem('halvane-theme');";
    EXPECT_EQ(w.js(wait), expected) << w.log();
    ASSERT_FALSE(w.ended()) << "the launcher ended with " << *w.ended() << ":\n" << w.log();
  }
  // Still drawing and answering after both switches.
  EXPECT_EQ(w.js("await new Promise((r) => requestAnimationFrame(() => r())); return b.shows('Вход в аккаунт');"), true);
  EXPECT_FALSE(w.ended()) << w.log();
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutWindowManager, ThemeButtonTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Openbox" : "NoWindowManager"; });

struct SmallScreen {
  const char* name;
  const char* screen;
  std::map<std::string, std::string> env;
};

void PrintTo(const SmallScreen& s, std::ostream* os) { *os << s.name; }

class SmallScreenTest : public ::testing::TestWithParam<SmallScreen> {};

// Every control at the bottom of the page must be shown whole and on top once scrolled to.
void expect_reachable(DrivenWindow& w, std::string_view control) {
  auto at = w.js("return b.place(b.button(" + json::Json(std::string(control)).dump() + "));");
  EXPECT_EQ(at.value("inside", false), true) << control << " lies outside the page: " << at.dump();
  EXPECT_EQ(at.value("onTop", false), true) << control << " is covered: " << at.dump();
}

// Where the screen is small, what lies lowest: the sign-in button, the play bar and "Настройки",
// the settings sheet's footer and the toast its button brings, and the window's close button.
// Each must show whole and on top, and answer `activate`.
void walk_the_bottom_controls(DrivenWindow& w, void (*activate)(DrivenWindow&, std::string_view)) {
  // Sign in (the development service's demo account).
  ASSERT_EQ(w.js("b.type(document.querySelector('input[placeholder=\"Ник или почта\"]'), 'demo');"
                 "b.type(document.querySelector('input[type=password]'), 'demo-pass'); return true;"),
            true);
  expect_reachable(w, "Войти");
  activate(w, "Войти");
  ASSERT_EQ(w.js("await b.until('the main screen', () => !!b.button('Играть')); return true;"), true) << w.log();

  expect_reachable(w, "Закрыть");
  expect_reachable(w, "Играть");
  expect_reachable(w, "Настройки");
  activate(w, "Настройки");
  // Placed once the sheet has come in: its entrance moves it.
  ASSERT_EQ(w.js("await b.until('the settings sheet', () => !!document.querySelector('.sheet-foot') && "
                 "b.shows('Версия лаунчера'));"
                 "const layer = document.querySelector('.sheet-layer');"
                 "await Promise.all(document.getAnimations().filter((a) => a.effect && a.effect.target && "
                 "layer.contains(a.effect.target) && a.effect.getComputedTiming().endTime !== Infinity)"
                 ".map((a) => a.finished.catch(() => undefined))); return true;"),
            true);
  // The sheet's footer: its button answers, and the toast it brings shows whole.
  expect_reachable(w, "Проверить обновления");
  activate(w, "Проверить обновления");
  EXPECT_EQ(w.js("await b.until('the toast', () => b.shows('Установлена последняя версия'));"
                 "const r = document.querySelector('.toast').getBoundingClientRect();"
                 "return r.top >= 0 && r.bottom <= innerHeight;"),
            true)
      << w.log();
  EXPECT_FALSE(w.ended()) << w.log();
}

TEST_P(SmallScreenTest, TheWindowFitsTheWorkAreaAndTheBottomControlsAreReachable) {
  SKIP_WITHOUT_SHELL();
  DrivenWindow w(Desktop{.screen = GetParam().screen, .window_manager = true, .env = GetParam().env});
  START_AT_SIGN_IN(w);

  // The window lies within the work area, whole.
  std::optional<Placement> seen;
  const bool fits = wait_until(
      [&] {
        seen = placement(w.display());
        if (!seen->window) return false;
        const auto& win = *seen->window;
        const auto& area = seen->work_area;
        return win.x >= area.x && win.y >= area.y && win.x + win.width <= area.x + area.width &&
               win.y + win.height <= area.y + area.height;
      },
      10s);
  ASSERT_TRUE(seen && seen->window) << "no window shown";
  EXPECT_TRUE(fits) << "window " << seen->window->x << "," << seen->window->y << " " << seen->window->width << "x"
                    << seen->window->height << " on a work area of " << seen->work_area.width << "x"
                    << seen->work_area.height;

  walk_the_bottom_controls(w, press);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SmallScreenTest,
    ::testing::Values(SmallScreen{"Screen1024x600", "1024x600x24", {}},
                      SmallScreen{"Screen1920x1080AtScale2", "1920x1080x24", {{"GDK_SCALE", "2"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Wayland tells a client nothing of where its window lies, and lets it press nothing: the window
// must fit the output by its size, the page must see no more than the view GTK gave it, and the
// controls are clicked from the page once shown whole and on top.
TEST(WaylandSmallScreenTest, TheWindowFitsTheOutputAndTheBottomControlsAreReachable) {
  SKIP_WITHOUT_SHELL();
  ASSERT_TRUE(test::weston_installed()) << "weston is not installed: scripts/setup.sh installs it";
  constexpr WaylandOutput kOutput{1024, 600};
  DrivenWindow w(Desktop{.wayland = kOutput});
  START_AT_SIGN_IN(w);

  json::Json sizes;
  const auto within = [](const json::Json& pair, int width, int height) {
    return pair.is_array() && pair.size() == 2 && pair[0].is_number() && pair[1].is_number() &&
           pair[0].get<int>() <= width && pair[1].get<int>() <= height;
  };
  const bool fits = wait_until(
      [&] {
        sizes = w.window_sizes();
        return sizes.value("mapped", false) && within(sizes.value("size", json::Json()), kOutput.width, kOutput.height);
      },
      10s);
  EXPECT_TRUE(fits) << "the window on a " << kOutput.width << "x" << kOutput.height << " output: " << sizes.dump()
                    << "\n" << w.log();
  const auto viewport = w.js("return [innerWidth, innerHeight];");
  EXPECT_TRUE(within(viewport, kOutput.width, kOutput.height)) << viewport.dump();
  EXPECT_EQ(viewport, sizes.value("view", json::Json())) << "the page's viewport against the view's allocation";

  walk_the_bottom_controls(w, [](DrivenWindow& w, std::string_view control) {
    EXPECT_EQ(w.js("b.button(" + json::Json(std::string(control)).dump() + ").click(); return true;"), true) << control;
  });
}

TEST(PasswordStoreTest, WithoutOneTheSignInFormOpensAndASignInShowsTheStoresFailure) {
  SKIP_WITHOUT_SHELL();
  DrivenWindow w(Desktop{.password_store = false});
  START_AT_SIGN_IN(w);
  EXPECT_EQ(w.js("return b.shows('Нет связи с Halvane');"), false);
  ASSERT_EQ(w.js("b.type(document.querySelector('input[placeholder=\"Ник или почта\"]'), 'demo');"
                 "b.type(document.querySelector('input[type=password]'), 'demo-pass');"
                 "b.button('Войти').click();"
                 "await b.until('the form error', () => !!document.querySelector('.form-error'));"
                 "return document.querySelector('.form-error').textContent;"),
            "Нет доступа к хранилищу паролей системы")
      << w.log();
  EXPECT_FALSE(w.ended()) << w.log();
}

}  // namespace
}  // namespace hv::e2e
