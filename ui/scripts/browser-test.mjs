// Loads the built page in Debian's chromium with a fake shell bridge, walks through the main
// screens in both themes and saves a screenshot of each under test-output/.
// Run after `npm run build`: npm run test:browser
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { expectEmptyPlate, expectPicture, expectSkinFace, routeAvatar, skinPng } from "./browser-avatar.mjs";
import { checkStillness, settled } from "./browser-animations.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const dist = join(root, "dist");
const out = join(root, "test-output");
mkdirSync(out, { recursive: true });
assert.ok(existsSync(join(dist, "index.html")), "build the page first: npm run build");

// The policy the shell serves the page with, including the theme script's hash.
const themeHash = readFileSync(join(dist, "csp-theme-hash.txt"), "utf8").trim();
const csp = [
  "default-src 'self'",
  `script-src 'self' '${themeHash}'`,
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: https://halvane.net https://files.halvane.net https://avatars.halvane.net",
  "font-src 'self' data:",
  "connect-src 'self'",
].join("; ");

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".jpg": "image/jpeg",
};

const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname));
  const file = join(dist, path === "/" ? "index.html" : path);
  if (!file.startsWith(dist) || !existsSync(file) || path.endsWith(".txt")) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream", "content-security-policy": csp });
  res.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// The fake bridge, installed before the page's own scripts. Answers come from the scenario:
// {value} answers, {error} rejects, {pending: true} never answers until the test settles it.
function fakeBridge(scenario) {
  const listeners = new Map();
  const waiting = new Map();
  const fake = {
    calls: [],
    shell: [],
    emit(event, payload) {
      (listeners.get(event) ?? new Set()).forEach((h) => h(payload));
    },
    settle(cmd, answer) {
      const w = waiting.get(cmd);
      waiting.delete(cmd);
      if (!w) return false;
      if ("error" in answer) w.reject(answer.error);
      else w.resolve(answer.value);
      return true;
    },
    set(cmd, answer) {
      scenario[cmd] = answer;
    },
  };
  window.__fake = fake;
  window.__HALVANE__ = {
    invoke(cmd, args = {}) {
      fake.calls.push({ cmd, args });
      const answer = scenario[cmd];
      if (!answer) return Promise.reject(`no handler for ${cmd}`);
      if (answer.pending) return new Promise((resolve, reject) => waiting.set(cmd, { resolve, reject }));
      return "error" in answer ? Promise.reject(answer.error) : Promise.resolve(answer.value);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    window: { minimize: async () => fake.shell.push("minimize"), startDragging: async () => fake.shell.push("drag") },
    process: { exit: async (c) => fake.shell.push(`exit:${c}`), relaunch: async () => fake.shell.push("relaunch") },
    dialog: { pickFolder: async () => null },
  };
}

const GIB = 1073741824;
const categories = [
  {
    id: "look", name: "Шейдеры", description: "Один набор на выбор", type: "single",
    mods: [
      { id: "a", name: "Лёгкие", files: [], description: "" },
      { id: "b", name: "Красивые тени с мягким светом и отражениями", files: [], description: "" },
      { id: "c", name: "Без шейдеров", files: [], description: "" },
    ],
  },
  {
    id: "extra", name: "Дополнения", description: "", type: "multiple",
    mods: [
      { id: "map", name: "Мини-карта", files: [], description: "Карта в углу экрана", enabledDefault: true },
      { id: "jei", name: "Рецепты", files: [], description: "" },
    ],
  },
];
const servers = [
  {
    id: "1", name: "Emberwild", icon: "", iconName: "emberwild", banner: "", description: "",
    onlinePlayers: 1234, maxPlayers: 2000, tags: [], status: "online", version: "1.20.1",
    config: { optionalMods: categories, ignoring: [] }, extras: { mcVersion: "1.20.1" },
  },
  {
    id: "2", name: "Duskforge", icon: "", iconName: "", banner: "", description: "",
    onlinePlayers: 0, maxPlayers: 100, tags: [], status: "offline", version: "1.21.1", config: null, extras: {},
  },
];
const user = { id: "u1", nickname: "Steve", role: { name: "legend", displayName: "Легенда", color: "#f0a030", priority: 3 } };
const signedIn = {
  check_for_update: { value: null },
  check_auth: { value: true },
  get_current_user: { value: user },
  fetch_servers: { value: servers },
  load_config: { value: { gamePath: "/home/steve/.halvane", ramAllocation: 8, debugMode: false, optionalModsState: [] } },
  get_system_info: { value: { osName: "Linux", totalMemory: 32 * GIB, freeMemory: 8 * GIB, version: "2.2.0" } },
  get_disk_space: { value: { total: 500 * GIB, free: 212.4 * GIB, available: 212.4 * GIB } },
};

// The player's saved choices for Emberwild, differing from every default.
const savedMods = [
  { serverId: "1", categoryStates: [{ categoryId: "look", selectedModId: "b" }, { categoryId: "extra", enabledMods: ["jei"] }] },
];

const box = (locator) => locator.boundingBox();

const isChecked = (locator) => locator.getAttribute("aria-checked").then((v) => v === "true");

/**
 * An open sheet covers the window's full height over a dimmed bar; the window buttons still work,
 * and a press on the bar's empty part, beside the sheet or above its top, drags the window and
 * leaves the sheet open.
 */
async function expectFullSheet(page) {
  const viewport = page.viewportSize();
  const dialog = page.getByRole("dialog");
  const sheet = await box(dialog);
  assert.equal(sheet.y, 0, "the sheet starts at the top of the window");
  assert.equal(Math.round(sheet.height), viewport.height, "the sheet is as high as the window");
  assert.equal(await page.evaluate(() => document.elementFromPoint(60, 26)?.className), "sheet-backdrop", "the title bar is dimmed");

  const shell = () => page.evaluate(() => window.__fake.shell);
  const space = await box(page.locator(".titlebar-space"));
  const y = space.y + space.height / 2;
  for (const x of [(space.x + sheet.x) / 2, (sheet.x + space.x + space.width) / 2]) {
    const before = (await shell()).length;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
    assert.deepEqual((await shell()).slice(before), ["drag"], `a press on the bar at x ${Math.round(x)} drags the window`);
    assert.equal(await dialog.count(), 1, "the sheet stays open");
  }

  // One slip from the sheet's close control must not land on the window's, which quits.
  const quit = await box(page.locator(".titlebar").getByRole("button", { name: "Закрыть" }));
  const close = await box(dialog.getByRole("button", { name: "Закрыть" }));
  assert.ok(close.x + close.width <= quit.x || close.x >= quit.x + quit.width, "the sheet's close control is not below the window's");

  await page.getByRole("button", { name: "Свернуть" }).click();
  assert.ok((await shell()).includes("minimize"), "the window buttons are reachable");
}

/** The browser's own checkbox look is replaced by the page's. */
async function expectStyledCheckboxes(page) {
  for (const checkbox of await page.getByRole("checkbox").all()) {
    assert.equal(await checkbox.evaluate((el) => getComputedStyle(el).appearance), "none");
    const { width, height } = await box(checkbox);
    assert.deepEqual([Math.round(width), Math.round(height)], [20, 20]);
  }
}

/** Scrolled to as a player would, the element lies whole in the window and nothing covers it. */
async function expectReachable(page, locator) {
  const what = await locator.evaluate((el) => {
    el.scrollIntoView({ block: "nearest", inline: "nearest" });
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return {
      text: el.textContent.trim().slice(0, 40),
      inside: r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
      onTop: !!hit && el.contains(hit),
    };
  });
  assert.ok(what.inside && what.onTop, `${what.text} can be reached: ${JSON.stringify(what)}`);
}

const fontOf = (locator) => locator.evaluate((el) => getComputedStyle(el).fontFamily);

const skins = {};

// Signs in as an account with a second factor and waits for the code step.
async function toCodeStep(page) {
  await page.getByPlaceholder("Ник или почта").fill("steve");
  await page.locator("#password").fill("secret");
  await page.getByRole("button", { name: "Войти" }).click();
  await page.getByText("Код подтверждения").waitFor();
}

const scenes = {
  async loading(page) {
    await page.getByText("Загрузка").waitFor();
    assert.equal(await page.locator("[aria-busy=true]").count(), 1);
  },
  async offline(page) {
    await page.getByRole("heading", { name: "Нет связи с Halvane" }).waitFor();
    await page.getByRole("button", { name: "Повторить" }).waitFor();
  },
  async codestep(page) {
    await toCodeStep(page);
    const cells = page.locator(".code-cell");
    const code = async () => (await cells.evaluateAll((all) => all.map((c) => c.value || "_"))).join("");
    await page.keyboard.type("123456");
    assert.equal(await code(), "123456");
    await cells.nth(2).click();
    await page.keyboard.press("Backspace");
    assert.equal(await code(), "12_456", "clearing a digit moves nothing");
    await page.keyboard.press("7");
    await cells.nth(3).click();
    await page.keyboard.press("9");
    assert.equal(await code(), "127956", "typing replaces the cell's own digit");
    await cells.nth(1).evaluate((cell) => {
      const data = new DataTransfer();
      data.setData("text/plain", "654 321");
      cell.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    });
    assert.equal(await code(), "654321", "a paste of six digits fills every cell");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Backspace");
    assert.equal(await code(), "654_2_");
  },

  async signin(page) {
    await page.getByText("Вход в аккаунт").waitFor();
    await page.getByPlaceholder("Ник или почта").fill("steve");
    await page.getByRole("button", { name: "Войти" }).click();
    await page.getByText("Заполните логин и пароль.").waitFor();
  },
  async main(page) {
    await page.getByRole("radiogroup", { name: "Серверы" }).waitFor();
    await page.getByRole("heading", { level: 1, name: "Emberwild" }).waitFor();
    assert.equal(await page.getByText("Minecraft 1.20.1").count(), 1);
    // Numbers in the display face: the card's player counts and the stage chip's.
    for (const counts of await page.getByText("1 234 / 2 000").all()) assert.match(await fontOf(counts), /Tektur/);
  },
  async running(page) {
    await page.getByRole("button", { name: "Играть" }).waitFor();
    await settled(page);
    const play = await box(page.getByRole("button", { name: "Играть" }));
    await page.getByRole("button", { name: "Играть" }).click();
    await page.getByRole("button", { name: "Остановить" }).waitFor();
    const stop = await box(page.getByRole("button", { name: "Остановить" }));
    assert.equal(stop.height, play.height, "Остановить is as high as Играть");
    assert.equal(stop.y, play.y, "the play bar does not move when the game starts");
  },
  async mods(page) {
    await page.getByRole("button", { name: "Опциональные моды" }).click();
    const sheet = page.getByRole("dialog");
    await sheet.getByText("Дополнения").waitFor();
    const save = sheet.getByRole("button", { name: "Сохранить" });
    assert.equal(await save.isDisabled(), true, "nothing to save before the settings are loaded");
    assert.equal(await isChecked(sheet.getByRole("radio", { name: "Лёгкие" })), true);
    await page.evaluate(() =>
      window.__fake.settle("load_config", { value: { gamePath: "/g", ramAllocation: 8, debugMode: false, optionalModsState: window.__savedMods } }),
    );
    await page.waitForFunction(() => document.querySelector(".mod-card[aria-checked=true]")?.textContent.startsWith("Красивые"));
    assert.equal(await save.isDisabled(), false);
    assert.equal(await sheet.getByRole("checkbox", { name: /Мини-карта/ }).isChecked(), false);
    assert.equal(await sheet.getByRole("checkbox", { name: /Рецепты/ }).isChecked(), true);
    for (const icon of await sheet.locator(".mod-card svg").all()) {
      const { width, height } = await box(icon);
      assert.deepEqual([Math.round(width), Math.round(height)], [18, 18], "the puzzle icon keeps its size beside a long name");
    }
    await expectStyledCheckboxes(page);
    await expectFullSheet(page);
  },
  async play(page) {
    await page.getByRole("button", { name: "Играть" }).click();
    await page.evaluate(() =>
      window.__fake.emit("download_progress", {
        totalFiles: 340, downloadedFiles: 121, currentFile: "mods/a.jar", progressPercentage: 35.6,
        downloadSpeed: 5.5 * 1048576, etaSeconds: 140, completed: false,
      }),
    );
    await page.getByText("Загружаем файлы").waitFor();
    await page.getByText("121 / 340 файлов · 5,5 МБ/с · осталось 2 мин").waitFor();
  },
  async settings(page) {
    await page.getByRole("button", { name: "Настройки" }).click();
    await page.getByText("Версия лаунчера 2.2.0").waitFor();
    await page.getByText("Свободно 212,4 ГБ").waitFor();
    await expectStyledCheckboxes(page);
    await expectFullSheet(page);
  },
  async "update-toast"(page) {
    await page.getByRole("button", { name: "Настройки" }).click();
    await page.getByText("Версия лаунчера 2.2.0").waitFor();
    await page.evaluate(() => {
      window.__fake.set("check_for_update", { value: { version: "2.4.0", forceUpdate: false } });
      window.__fake.set("apply_update_now", { error: "Подпись обновления не сошлась" });
    });
    await page.getByRole("button", { name: "Проверить обновления" }).click();
    await page.locator(".toast-error", { hasText: "Подпись обновления не сошлась" }).waitFor();
    await page.getByRole("button", { name: "Играть" }).waitFor();
  },
  async updating(page) {
    await page.getByText("Ставим версию 2.3.0. Лаунчер перезапустится сам.").waitFor();
    await page.evaluate(() => window.__fake.emit("update_progress", { stage: "verifying", progress: 64 }));
    await page.getByText("Проверяем подпись").waitFor();
  },
  async broken(page) {
    await page.getByRole("heading", { name: "Что-то пошло не так" }).waitFor();
    await page.getByRole("button", { name: "Перезапустить" }).click();
    assert.deepEqual(await page.evaluate(() => window.__fake.shell), ["relaunch"]);
  },
  async avatar(page, context) {
    await page.getByRole("heading", { level: 1, name: "Emberwild" }).waitFor();
    await expectSkinFace(page, context);
  },
  async "avatar-hd"(page, context) {
    await page.getByRole("heading", { level: 1, name: "Emberwild" }).waitFor();
    await expectSkinFace(page, context);
  },
  async "avatar-none"(page, context) {
    await page.getByRole("heading", { level: 1, name: "Emberwild" }).waitFor();
    await expectEmptyPlate(page, context);
  },
  async "avatar-host"(page) {
    await page.getByRole("heading", { level: 1, name: "Emberwild" }).waitFor();
    await expectPicture(page);
  },
  // A window smaller than the designed minimum (1920 x 1080 at scale 2): what does not fit
  // scrolls, and every control is shown whole and on top once scrolled to.
  async "main-tiny"(page) {
    const title = page.getByRole("heading", { level: 1, name: "Emberwild" });
    await title.waitFor();
    await expectReachable(page, title);
    await expectReachable(page, page.getByRole("button", { name: "Играть" }));
    await expectReachable(page, page.getByRole("button", { name: "Настройки" }));
  },
  async "codestep-tiny"(page) {
    await toCodeStep(page);
    await expectReachable(page, page.getByRole("heading", { name: "Код подтверждения" }));
    await expectReachable(page, page.getByRole("button", { name: "Подтвердить" }));
  },
  async update(page) {
    await page.getByText("Не удалось обновить лаунчер").waitFor();
    await page.getByText("Подпись обновления не сошлась").waitFor();
  },
};

const signedOut = { check_for_update: { value: null }, check_auth: { value: false } };
const scenarios = {
  loading: { check_for_update: { pending: true } },
  offline: { check_for_update: { value: null }, check_auth: { error: "Нет связи с сервером" } },
  signin: signedOut,
  codestep: { ...signedOut, login: { value: { success: false, requiresTwoFactor: true } } },
  main: signedIn,
  "main-small": signedIn,
  "main-tiny": {
    ...signedIn,
    fetch_servers: {
      value: [{ ...servers[0], description: "Долгая дорога через горы, леса и древние руины. ".repeat(24).trim() }],
    },
  },
  get "codestep-tiny"() {
    return this.codestep;
  },
  play: { ...signedIn, start_download: { pending: true } },
  running: { ...signedIn, start_download: { value: null }, launch_game: { value: 4242 } },
  mods: { ...signedIn, load_config: { pending: true } },
  "mods-small": { ...signedIn, load_config: { pending: true } },
  settings: signedIn,
  "update-toast": signedIn,
  updating: { ...signedIn, check_for_update: { value: { version: "2.3.0", forceUpdate: false } }, apply_update_now: { pending: true } },
  // A server answer the page cannot draw: no preset and no tags.
  broken: { ...signedIn, fetch_servers: { value: [{ ...servers[1], name: "Nameless", tags: null }] } },
  avatar: signedIn,
  "avatar-hd": signedIn,
  "avatar-none": signedIn,
  "avatar-host": signedIn,
  update: {
    ...signedIn,
    check_for_update: { value: { version: "2.3.0", forceUpdate: true } },
    apply_update_now: { error: "Подпись обновления не сошлась" },
  },
};

scenes["main-small"] = scenes.main;
scenes["mods-small"] = scenes.mods;
// Scenes shown at the window's minimum size instead of its default one, or smaller still.
const small = new Set(["main-small", "mods-small"]);
const tiny = new Set(["main-tiny", "codestep-tiny"]);
// What each avatar scene serves for the avatar host and the skin.
const avatarRoutes = {
  avatar: async () => ({ skin: (skins[64] ??= await skinPng(context, 64)) }),
  "avatar-hd": async () => ({ skin: (skins[128] ??= await skinPng(context, 128)) }),
  "avatar-none": async () => ({}),
  "avatar-host": async () => ({ picture: (skins[64] ??= await skinPng(context, 64)) }),
};

const executablePath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
const userDataDir = mkdtempSync(join(tmpdir(), "halvane-chromium-"));
const asRoot = typeof process.getuid === "function" && process.getuid() === 0;
const context = await chromium.launchPersistentContext(userDataDir, {
  executablePath,
  headless: true,
  chromiumSandbox: !asRoot, // --no-sandbox only as root
  viewport: { width: 1280, height: 740 },
  args: [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});

let failures = 0;
try {
  // Nothing leaves the machine: every request off the local server is refused.
  await context.route("**/*", (route) =>
    route.request().url().startsWith(origin) ? route.continue() : route.abort("blockedbyclient"),
  );
  for (const [name, scenario] of Object.entries(scenarios)) {
    for (const theme of ["dark", "light"]) {
      const page = await context.newPage();
      const problems = [];
      page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
      page.on("console", (m) => {
        if (m.type() === "error" && /Content Security Policy|Refused/.test(m.text())) problems.push(m.text());
      });
      try {
        if (small.has(name)) await page.setViewportSize({ width: 1024, height: 640 });
        if (tiny.has(name)) await page.setViewportSize({ width: 960, height: 540 });
        if (avatarRoutes[name]) await routeAvatar(page, await avatarRoutes[name]());
        await page.addInitScript(
          ([t, s, fn, saved]) => {
            localStorage.setItem("halvane-theme", t);
            localStorage.removeItem("halvane-server"); // every scene starts with no server chosen
            window.__savedMods = saved;
            // eslint-disable-next-line no-new-func
            new Function(`return (${fn})`)()(s);
          },
          [theme, scenario, fakeBridge.toString(), savedMods],
        );
        await page.goto(`${origin}/`);
        await scenes[name](page, context);
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme, "theme script ran");
        await page.evaluate(() => document.fonts.ready);
        await settled(page);
        const fonts = await page.evaluate(() =>
          [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family),
        );
        assert.ok(fonts.some((f) => f.includes("Onest")) && fonts.some((f) => f.includes("Tektur")), `fonts loaded: ${fonts}`);
        assert.deepEqual(problems, []);
        await page.screenshot({ path: join(out, `${name}-${theme}.png`) });
        console.log(`ok   ${name} (${theme})`);
      } catch (error) {
        failures++;
        console.log(`FAIL ${name} (${theme}): ${error.message}`);
        await page.screenshot({ path: join(out, `${name}-${theme}-failed.png`) }).catch(() => undefined);
      } finally {
        await page.close();
      }
    }
  }
  failures += await checkStillness({ context, origin, fakeBridge, signedIn });
} finally {
  await context.close();
  server.close();
  rmSync(userDataDir, { recursive: true, force: true });
}
if (failures > 0) {
  console.log(`${failures} browser check(s) failed`);
  process.exit(1);
}
console.log(`screenshots in ${out}`);
