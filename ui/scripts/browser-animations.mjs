// The page keeps still when nobody should see it move: with reduced motion asked for, no
// animation repeats forever, and while the page is hidden (the window in the tray or minimised)
// no animation runs at all. Reads the running animations through the Web Animations API.
import assert from "node:assert/strict";

// What runs now: [{ name, infinite }] of every animation in the running state.
const running = (page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === "running")
      .map((a) => ({ name: a.animationName ?? `transition of ${a.transitionProperty}`, infinite: a.effect.getTiming().iterations === Infinity })),
  );

// The document's own visibility, as the engine reports a hidden or shown window.
const setVisibility = (page, state) =>
  page.evaluate((s) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => s });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => s === "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  }, state);

const infinite = (list) => list.filter((a) => a.infinite).map((a) => a.name);

const screens = {
  // The update check never answers: the loading screen with its pulsing mark over the scene.
  loading: { scenario: { check_for_update: { pending: true } }, ready: (page) => page.getByText("Загрузка").waitFor() },
  signin: {
    scenario: { check_for_update: { value: null }, check_auth: { value: false } },
    ready: (page) => page.getByText("Вход в аккаунт").waitFor(),
  },
};

/**
 * Runs the checks on fresh pages of `context` served from `origin`; `fakeBridge` is the shell
 * stand-in of browser-test.mjs. Returns the number of failed checks.
 */
export async function checkStillness({ context, origin, fakeBridge }) {
  let failures = 0;
  for (const [name, { scenario, ready }] of Object.entries(screens)) {
    for (const motion of ["no-preference", "reduce"]) {
      const page = await context.newPage();
      const label = `still ${name} (${motion} motion)`;
      try {
        await page.emulateMedia({ reducedMotion: motion });
        await page.addInitScript(
          ([s, fn]) => new Function(`return (${fn})`)()(s), // eslint-disable-line no-new-func
          [scenario, fakeBridge.toString()],
        );
        await page.goto(`${origin}/`);
        await ready(page);
        const shown = await running(page);
        const shards = shown.filter((a) => a.name === "float").length;
        if (motion === "reduce") {
          assert.deepEqual(infinite(shown), [], "nothing repeats forever with reduced motion");
        } else {
          // The checks below see the scene's animations, so their silence means something.
          assert.equal(shards, 9, `the nine shards float: ${JSON.stringify(shown)}`);
          if (name === "loading") assert.ok(infinite(shown).includes("pulse"), "the mark pulses");
        }

        await setVisibility(page, "hidden");
        assert.deepEqual(await running(page), [], "nothing runs while the page is hidden");
        await setVisibility(page, "visible");
        assert.deepEqual(infinite(await running(page)).sort(), infinite(shown).sort(), "shown again, it moves as before");
        console.log(`ok   ${label}`);
      } catch (error) {
        failures++;
        console.log(`FAIL ${label}: ${error.message}`);
      } finally {
        await page.close();
      }
    }
  }
  return failures;
}
