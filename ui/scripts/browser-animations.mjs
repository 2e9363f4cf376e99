// The page keeps still when nobody should see it move: with reduced motion asked for, nothing that
// floats, pulses or spins animates at all and nothing else repeats; while the page is hidden (the
// window in the tray or minimised) no animation runs; and shown again, the entrances that had
// finished (screen, sheet, backdrop) stay finished. Reads the animations through the Web
// Animations API and the animationstart events since the page loaded.
import assert from "node:assert/strict";

// The elements whose animation repeats: the shards, the loading mark, the spinner of a busy
// button and the server placeholders.
const MOVING = ".shard, .pulse, .spin, .server-card.placeholder";

/** Fades and moves are over: every animation that ends has ended. */
export const settled = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );

// What runs now: [{ name, infinite }] of every animation in the running state.
const running = (page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.playState === "running")
      .map((a) => ({ name: a.animationName ?? `transition of ${a.transitionProperty}`, infinite: a.effect.getTiming().iterations === Infinity })),
  );

// Every animation of a repeating element, in any state, and every one that started since the
// page loaded: "name on class".
const moving = (page) =>
  page.evaluate((selector) => {
    const label = (name, el) => `${name} on ${el.getAttribute("class")}`;
    return [
      ...document
        .getAnimations()
        .filter((a) => a.effect?.target?.matches(selector))
        .map((a) => label(a.animationName, a.effect.target)),
      ...window.__started.filter((s) => s.moving).map((s) => s.label),
    ];
  }, MOVING);

// Records each animationstart from the first frame on; installed before the page's scripts.
function recordStarts(selector) {
  window.__started = [];
  document.addEventListener(
    "animationstart",
    (e) => window.__started.push({ label: `${e.animationName} on ${e.target.getAttribute("class")}`, name: e.animationName, moving: e.target.matches(selector) }),
    true,
  );
}
const startedNames = (page) => page.evaluate(() => window.__started.map((s) => s.name));

// The next two frames have been drawn, so the animationstart events of anything that has just
// started have been dispatched.
const nextFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// The document's own visibility, as the engine reports a hidden or shown window.
const setVisibility = (page, state) =>
  page.evaluate((s) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => s });
    Object.defineProperty(document, "hidden", { configurable: true, get: () => s === "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  }, state);

const infinite = (list) => list.filter((a) => a.infinite).map((a) => a.name);
const finite = (list) => list.filter((a) => !a.infinite).map((a) => a.name);

// Each screen: its scenario, how to bring it up, the repeating animations it shows without
// reduced motion (besides the shards), and the entrances it has played by then.
const screens = (signedIn) => ({
  // The update check never answers: the loading screen with its pulsing mark over the scene.
  loading: {
    scenario: { check_for_update: { pending: true } },
    ready: (page) => page.getByText("Загрузка").waitFor(),
    repeats: ["pulse"],
    entrances: ["fade-in"],
  },
  signin: {
    scenario: { check_for_update: { value: null }, check_auth: { value: false } },
    ready: (page) => page.getByText("Вход в аккаунт").waitFor(),
    repeats: [],
    entrances: ["fade-in"],
  },
  // The sign-in never answers: the busy button spins.
  "busy button": {
    scenario: { check_for_update: { value: null }, check_auth: { value: false }, login: { pending: true } },
    async ready(page) {
      await page.getByPlaceholder("Ник или почта").fill("steve");
      await page.locator("#password").fill("secret");
      await page.getByRole("button", { name: "Войти" }).click();
      await page.locator(".spin").waitFor();
    },
    repeats: ["spin"],
    entrances: ["fade-in"],
  },
  // The server list never answers: two pulsing placeholders.
  placeholders: {
    scenario: { ...signedIn, fetch_servers: { pending: true } },
    ready: (page) => page.locator(".server-card.placeholder").first().waitFor(),
    repeats: ["pulse"],
    entrances: ["fade-in"],
  },
  "settings sheet": {
    scenario: signedIn,
    async ready(page) {
      await page.getByRole("button", { name: "Настройки" }).click();
      await page.getByText("Версия лаунчера 2.2.0").waitFor();
    },
    repeats: [],
    entrances: ["fade-in", "slide-in"],
  },
});

/**
 * Runs the checks on fresh pages of `context` served from `origin`; `fakeBridge` is the shell
 * stand-in of browser-test.mjs and `signedIn` its scenario of a signed-in player. Returns the
 * number of failed checks.
 */
export async function checkStillness({ context, origin, fakeBridge, signedIn }) {
  let failures = 0;
  for (const [name, { scenario, ready, repeats, entrances }] of Object.entries(screens(signedIn))) {
    for (const motion of ["no-preference", "reduce"]) {
      const page = await context.newPage();
      const label = `still ${name} (${motion} motion)`;
      try {
        await page.emulateMedia({ reducedMotion: motion });
        await page.addInitScript(
          ([s, fn, record, selector]) => {
            new Function(`return (${record})`)()(selector); // eslint-disable-line no-new-func
            new Function(`return (${fn})`)()(s); // eslint-disable-line no-new-func
          },
          [scenario, fakeBridge.toString(), recordStarts.toString(), MOVING],
        );
        await page.goto(`${origin}/`);
        await ready(page);
        const shown = await running(page);
        const shards = shown.filter((a) => a.name === "float").length;
        if (motion === "reduce") {
          assert.deepEqual(await moving(page), [], "nothing floats, pulses or spins with reduced motion");
          assert.deepEqual(infinite(shown), [], "nothing repeats forever with reduced motion");
        } else {
          // The checks below see the scene's animations, so their silence means something.
          assert.equal(shards, 9, `the nine shards float: ${JSON.stringify(shown)}`);
          for (const repeat of repeats) assert.ok(infinite(shown).includes(repeat), `${repeat} runs: ${JSON.stringify(shown)}`);
        }

        await settled(page);
        await nextFrames(page);
        const played = await startedNames(page);
        for (const entrance of entrances) assert.ok(played.includes(entrance), `${entrance} played on the way in: ${played}`);
        assert.deepEqual(finite(await running(page)), [], "the entrances have finished");

        await setVisibility(page, "hidden");
        assert.deepEqual(await running(page), [], "nothing runs while the page is hidden");
        await setVisibility(page, "visible");
        const back = await running(page);
        assert.deepEqual(finite(back), [], "shown again, no entrance plays again");
        assert.deepEqual(infinite(back).sort(), infinite(shown).sort(), "shown again, it moves as before");
        await nextFrames(page);
        assert.deepEqual((await startedNames(page)).slice(played.length), [], "shown again, no animation starts over");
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
