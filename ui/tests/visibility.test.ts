import { afterEach, describe, expect, it } from "vitest";
import { followPageVisibility, HIDDEN_ATTRIBUTE } from "../src/visibility";

// The engine's report of the window: "hidden" in the tray or minimised, "visible" on screen.
function report(state: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
}
const marked = () => document.documentElement.hasAttribute(HIDDEN_ATTRIBUTE);

describe("the page's visibility on the root element", () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    report("visible");
    document.documentElement.removeAttribute(HIDDEN_ATTRIBUTE);
  });

  it("follows every change of the document's state, starting with the current one", () => {
    report("hidden");
    stop = followPageVisibility();
    expect(marked()).toBe(true);
    report("visible");
    expect(marked()).toBe(false);
    report("hidden");
    expect(marked()).toBe(true);
  });

  it("stops following once undone", () => {
    stop = followPageVisibility();
    expect(marked()).toBe(false);
    stop();
    report("hidden");
    expect(marked()).toBe(false);
  });
});
