// The real window and web view: the embedded page loads under its security policy, commands
// round-trip through the dispatcher, events reach the page's listeners, and the page may call
// only the shell's own operations.
#include <gtest/gtest.h>

#include "live_shell.hpp"
#include "shell/web_settings.hpp"
#include "support/env.hpp"

namespace hv::shell {
namespace {
using namespace std::chrono_literals;
using json::Json;

// Object keys in any order.
nlohmann::json unordered(const Json& j) { return nlohmann::json::parse(j.dump()); }

// The tests share one process-wide shell and page, so what one leaves behind, such as a saved
// theme, a listener or a recorded exit code, can still be there for the next.
class PageBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = &test::live_shell();
    // The shell has no app when GTK finds no display; stopping here keeps js from using a null
    // pointer.
    ASSERT_TRUE(shell_->app) << "no display";
  }
  Json js(const std::string& body) { return shell_->js(body); }
  test::LiveShell* shell_ = nullptr;
};

TEST_F(PageBridgeTest, EmbeddedPageLoadsFromTheCustomScheme) {
  EXPECT_EQ(js("return location.href;"), "halvane://app/index.html");
  EXPECT_EQ(js("return document.title;"), "Halvane");
  EXPECT_EQ(js("return document.documentElement.lang;"), "ru");
  EXPECT_EQ(js("return window.isSecureContext;"), true);
  // The whole sorted list is compared, so an extra name on the bridge fails as surely as a missing
  // one.
  EXPECT_EQ(js("return Object.keys(window.__HALVANE__).sort();"),
            Json::parse(R"(["__emit","dialog","invoke","listen","process","window"])"));
  // The page learns whether the view takes view transitions.
  EXPECT_EQ(js("return window.__HALVANE__.window.viewTransitions;"), view_transitions_safe_here());
  if (test::fixture_page()) {
    // The module script ran, the style sheet applied and the image decoded: each was served
    // with its type.
    EXPECT_EQ(js("return window.__pageReady === true;"), true);
    // Browsers give the body a margin by default, so 0px shows that the style sheet was applied.
    EXPECT_EQ(js("return getComputedStyle(document.body).marginTop;"), "0px");
    // An image still loading reports a width of 0, so the script waits for its load event first.
    EXPECT_EQ(js(R"(const img = document.querySelector('img');
                    if (!img.complete) await new Promise((r) => img.addEventListener('load', r));
                    return img.naturalWidth;)"),
              64);
  }
}

TEST_F(PageBridgeTest, SecurityPolicyAllowsOnlyTheHashedInlineScript) {
  // The added script would set its flag if the policy let it run; the 50 ms give it the chance
  // before the flag is read.
  EXPECT_EQ(js(R"(const s = document.createElement('script');
                  s.textContent = 'window.__inlineRan = true;';
                  document.head.appendChild(s);
                  await new Promise((r) => setTimeout(r, 50));
                  return window.__inlineRan === true;)"),
            false);
  // An image from a host the policy does not list is refused before any request.
  EXPECT_EQ(js(R"(const violated = new Promise((r) => document.addEventListener('securitypolicyviolation',
                    (e) => r(e.effectiveDirective), {once: true}));
                  new Image().src = 'http://127.0.0.1:9/x.png';
                  return await violated;)"),
            "img-src");
  // An inline data: image does load, so the refusal above concerns the host and not images as
  // such.
  EXPECT_EQ(js(R"(const img = new Image();
                  return await new Promise((r) => { img.onload = () => r('loaded'); img.onerror = () => r('refused');
                    img.src = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7'; });)"),
            std::string("loaded"));
  if (test::fixture_page()) {
    EXPECT_EQ(js("return document.documentElement.dataset.themeScript;"), "ran");
  }
}

TEST_F(PageBridgeTest, InlineThemeScriptRunsUnderThePolicy) {
  // The page's inline script reads the saved theme before anything else draws; only its hash
  // lets it run.
  for (const char* theme : {"light", "dark"}) {
    // The theme script runs only while a page loads, so the new value takes a reload to show;
    // localStorage keeps it across that.
    js(std::string("localStorage.setItem('halvane-theme', '") + theme + "'); location.reload(); return null;");
    // Until the reload begins, the old document still reports itself complete, and the wait below
    // could end on the page being left.
    test::spin_for(200ms);
    ASSERT_TRUE(test::spin_until(
        [&] { return js("return document.readyState === 'complete' && !!window.__HALVANE__;") == true; }, 10s));
    EXPECT_EQ(js("return document.documentElement.dataset.theme;"), theme);
  }
}

TEST_F(PageBridgeTest, InvokeRoundTripsThroughTheDispatcher) {
  EXPECT_EQ(unordered(js(R"(return await window.__HALVANE__.invoke('echo', {nickname: 'Игрок', n: 5, nested: {a: [1, null, true]}});)")),
            nlohmann::json::parse(R"({"nickname":"Игрок","n":5,"nested":{"a":[1,null,true]}})"));
  // A call without arguments still gives the dispatcher an object, and echo sends that empty
  // object back.
  EXPECT_EQ(js("return await window.__HALVANE__.invoke('echo');"), Json::object());
  EXPECT_EQ(shell_->dispatch_thread, std::this_thread::get_id()) << "commands are dispatched on the main thread";

  // An answer from a worker thread resolves too; several at once each get their own.
  EXPECT_EQ(js(R"(const all = await Promise.all([1, 2, 3].map((n) => window.__HALVANE__.invoke('later', {n})));
                  return all.map((a) => a.late);)"),
            Json::parse("[1,2,3]"));
  // Only the first answer counts.
  EXPECT_EQ(js("return await window.__HALVANE__.invoke('twice');"), "first");
}

TEST_F(PageBridgeTest, FailedCommandRejectsWithItsMessage) {
  // The promise rejects with the bare message string, not an Error object, which is why the type
  // is checked too.
  EXPECT_EQ(unordered(js(R"(try { await window.__HALVANE__.invoke('fail', {}); return 'resolved'; }
                  catch (e) { return {type: typeof e, message: e}; })")),
            nlohmann::json::parse(R"({"type":"string","message":"Сервер с ID 7 не найден"})"));
  // Command names are case-sensitive: "Echo" does not match "echo" and falls through to the
  // dispatcher's last answer.
  EXPECT_EQ(js(R"(try { await window.__HALVANE__.invoke('Echo'); return 'resolved'; } catch (e) { return e; })"),
            "Команда Echo не найдена");
  // The dispatcher would have echoed the array as a success, so this message shows that arguments
  // which are not an object are refused before they reach it.
  EXPECT_EQ(js(R"(try { await window.__HALVANE__.invoke('echo', [1, 2]); return 'resolved'; } catch (e) { return e; })"),
            "Аргументы команды echo должны быть объектом");
}

TEST_F(PageBridgeTest, EventsReachEveryListenerUntilUnlistened) {
  js(R"(window.__got = [];
        window.__off = window.__HALVANE__.listen('download_progress', (p) => window.__got.push(['a', p]));
        window.__HALVANE__.listen('download_progress', (p) => window.__got.push(['b', p]));
        window.__HALVANE__.listen('game_exited', (p) => window.__got.push(['other', p]));
        return null;)");
  // From a worker thread, as the subsystems emit.
  std::thread([&] { shell_->app->emit("download_progress", Json{{"percent", 12.5}, {"stage", "файлы"}}); }).join();
  // The join proves only that emit returned. The event reaches the page as the main loop turns, so
  // the test polls for both entries; a third would mean the game_exited listener was called as
  // well.
  ASSERT_TRUE(test::spin_until([&] { return js("return window.__got.length;") == 2; }, 5s));
  EXPECT_EQ(unordered(js("return window.__got;")),
            nlohmann::json::parse(R"([["a",{"percent":12.5,"stage":"файлы"}],["b",{"percent":12.5,"stage":"файлы"}]])"));

  // The listeners look up window.__got on each call, so replacing the array is enough to start
  // afresh. Listener "a" is gone, and "b" must go on receiving.
  js("window.__off(); window.__got = []; return null;");
  // The emit command answers without waiting for its worker, so the script allows 100 ms for the
  // event to arrive. The null payload must come through as null.
  EXPECT_EQ(js(R"(await window.__HALVANE__.invoke('emit', {event: 'download_progress', payload: null});
                  await new Promise((r) => setTimeout(r, 100));
                  return window.__got;)"),
            Json::parse(R"([["b",null]])"));
}

TEST_F(PageBridgeTest, PageStaysOnTheEmbeddedFiles) {
  js("location.href = 'http://127.0.0.1:9/elsewhere'; return null;");
  // Gives the navigation time to happen; checking the address at once could pass even if the page
  // were about to leave.
  test::spin_for(300ms);
  EXPECT_EQ(js("return location.href;"), "halvane://app/index.html");
  // Even the page's own address opens no second window.
  EXPECT_EQ(js("return window.open('halvane://app/index.html') === null;"), true);
}

TEST_F(PageBridgeTest, ShellOperations) {
  EXPECT_EQ(js("return await window.__HALVANE__.window.minimize();"), nullptr);
  // No mouse button is held during the test, so a window drag has nothing to start from and the
  // promise rejects.
  EXPECT_EQ(js(R"(try { await window.__HALVANE__.window.startDragging(); return 'dragging'; } catch (e) { return e; })"),
            "Кнопка мыши не нажата");
  // Nothing outside the fixed list of operations.
  EXPECT_EQ(unordered(js(R"(const t = await window.webkit.messageHandlers.halvane_shell.postMessage(
                                JSON.stringify({op: 'open_devtools'}));
                            return JSON.parse(t);)")),
            nlohmann::json::parse(R"({"ok":false,"value":"Операция окна open_devtools недоступна"})"));

  // On the main thread the function has run by the time the call returns, with no turn of the loop
  // in between.
  bool ran_inline = false;
  shell_->app->run_on_main_thread([&] { ran_inline = true; });
  EXPECT_TRUE(ran_inline);
  std::atomic<bool> on_main{false};
  std::thread worker([&] { shell_->app->run_on_main_thread([&] { on_main = shell_->app->on_main_thread(); }); });
  // The worker's function needs this thread's loop to turn, so the loop is spun before the join.
  // If the call waits for its function, joining first would hang.
  ASSERT_TRUE(test::spin_until([&] { return on_main.load(); }, 5s));
  worker.join();
  EXPECT_EQ(js("return await window.__HALVANE__.process.exit(0);"), nullptr);
  // The shell's exit handler records the code and the process goes on. The list covers the shell's
  // whole life, so an exit requested by any earlier test would break this comparison.
  EXPECT_EQ(shell_->exit_codes(), std::vector<int>{0});
  // Undoes the minimise at the top of this test, since later tests use the same window.
  gtk_window_deiconify(shell_->window());
}

TEST_F(PageBridgeTest, FolderPickerAnswersThePathOrNull) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "games");
  // The shell opens the dialog itself, so the test looks for it among GTK's top-level windows.
  // Hidden ones are skipped, and null means that none is showing.
  auto find_dialog = []() -> GtkFileChooser* {
    GtkFileChooser* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        found = GTK_FILE_CHOOSER(l->data);
    // GTK hands over the list but not the windows in it, so only the list is freed.
    g_list_free(all);
    return found;
  };
  for (bool accept : {true, false}) {
    // The script returns without awaiting the picker, because js would otherwise wait for a dialog
    // that nobody has answered yet. The undefined mark means "no answer so far", as null is itself
    // the answer to a cancel. Dumping the path as JSON makes it a quoted script literal.
    js("window.__picked = undefined; window.__HALVANE__.dialog.pickFolder({title: 'Выберите папку для игры', defaultPath: " +
       Json(dir.path().string()).dump() + "}).then((p) => { window.__picked = p; }); return null;");
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(test::spin_until([&] { return (chooser = find_dialog()) != nullptr; }, 5s));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Выберите папку для игры");
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    char* current = gtk_file_chooser_get_current_folder(chooser);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(std::filesystem::path(current), dir.path());
    g_free(current);
    if (accept) {
      gtk_file_chooser_select_filename(chooser, (dir.path() / "games").c_str());
      // The chooser takes up a selection as the main loop turns, so the response waits a little.
      test::spin_for(100ms);
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    } else {
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    }
    ASSERT_TRUE(test::spin_until([&] { return js("return window.__picked !== undefined;") == true; }, 5s));
    if (accept)
      EXPECT_EQ(js("return window.__picked;"), (dir.path() / "games").string());
    else
      EXPECT_EQ(js("return window.__picked;"), nullptr);
    // The dialog must be gone from view, or the next round could find the old one and answer that.
    EXPECT_EQ(find_dialog(), nullptr);
  }
}

}  // namespace
}  // namespace hv::shell
