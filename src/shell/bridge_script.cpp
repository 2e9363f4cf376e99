/*
 * Builds the script that gives a page the frozen window.__HALVANE__ object. Its invoke posts to
 * the halvane_invoke handler, while the window, process and dialog calls post an op name to
 * halvane_shell. Listeners are kept per event in a set, and __emit walks a copy of it, so a
 * handler may unsubscribe while it runs, and one that throws is logged without stopping the rest.
 * A second run in the same page returns at once and keeps the existing listeners.
 */
#include "shell/bridge_script.hpp"

namespace hv::shell {
namespace {

// Must appear in the script exactly once: only the first match is replaced, and with no match
// replace would throw std::out_of_range.
constexpr std::string_view kViewTransitionsSlot = "VIEW_TRANSITIONS";

// Every call posts JSON text and gets back {"ok": bool, "value": …} as JSON text: the promise
// resolves with value, or rejects with it (the failure string) when ok is false.
constexpr std::string_view kScript = R"JS((() => {
  if (window.__HALVANE__) return;
  const handlers = window.webkit.messageHandlers;
  const call = (channel, message) =>
    handlers[channel].postMessage(JSON.stringify(message)).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  const listeners = new Map();
  const shell = (op, extra) => call('halvane_shell', Object.assign({ op }, extra));
  const api = {
    invoke: (cmd, args) => call('halvane_invoke', { cmd: String(cmd), args: args === undefined ? {} : args }),
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = { handler };
      set.add(entry);
      return () => { set.delete(entry); };
    },
    window: Object.freeze({
      minimize: () => shell('minimize'),
      startDragging: () => shell('start_dragging'),
      viewTransitions: VIEW_TRANSITIONS,
    }),
    process: Object.freeze({
      exit: (code) => shell('exit', { code: code === undefined ? 0 : code }),
      relaunch: () => shell('relaunch'),
    }),
    dialog: Object.freeze({
      pickFolder: (options) => shell('pick_folder', {
        title: options && options.title != null ? String(options.title) : null,
        defaultPath: options && options.defaultPath != null ? String(options.defaultPath) : null,
      }),
    }),
    __emit(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const { handler } of [...set]) {
        try { handler(payload); } catch (e) { console.error(e); }
      }
    },
  };
  Object.defineProperty(window, '__HALVANE__', { value: Object.freeze(api), writable: false, configurable: false });
})();
)JS";

}  // namespace

std::string bridge_script(bool view_transitions) {
  std::string script(kScript);
  // The word goes in without quotes, so the page reads a JavaScript boolean: true yields
  // "viewTransitions: true".
  script.replace(script.find(kViewTransitionsSlot), kViewTransitionsSlot.size(), view_transitions ? "true" : "false");
  return script;
}

}  // namespace hv::shell
