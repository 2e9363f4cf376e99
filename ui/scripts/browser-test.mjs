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
import { checkStillness } from "./browser-animations.mjs";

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
  { id: "look", name: "Шейдеры", description: "", type: "single", mods: [{ id: "a", name: "Лёгкие", files: [], description: "" }] },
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

const scenes = {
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
  },
  async update(page) {
    await page.getByText("Не удалось обновить лаунчер").waitFor();
    await page.getByText("Подпись обновления не сошлась").waitFor();
  },
};

const scenarios = {
  signin: { check_for_update: { value: null }, check_auth: { value: false } },
  main: signedIn,
  play: { ...signedIn, start_download: { pending: true } },
  settings: signedIn,
  update: {
    ...signedIn,
    check_for_update: { value: { version: "2.3.0", forceUpdate: true } },
    apply_update_now: { error: "Подпись обновления не сошлась" },
  },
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
        await page.addInitScript(
          ([t, s, fn]) => {
            localStorage.setItem("halvane-theme", t);
            // eslint-disable-next-line no-new-func
            new Function(`return (${fn})`)()(s);
          },
          [theme, scenario, fakeBridge.toString()],
        );
        await page.goto(`${origin}/`);
        await scenes[name](page);
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme, "theme script ran");
        await page.evaluate(() => document.fonts.ready);
        await page.waitForTimeout(600); // fades and moves are over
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
  failures += await checkStillness({ context, origin, fakeBridge });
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
