// Writes the SHA-256 source of the inline theme script of dist/index.html to
// dist/csp-theme-hash.txt ("sha256-<base64>"), for the shell's content-security policy.
// HALVANE_PAGE_OUT names another output folder, as it does for the page build.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
const dist = resolve(ui, process.env.HALVANE_PAGE_OUT || "dist");
const html = readFileSync(join(dist, "index.html"), "utf8");
const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
if (inline.length !== 1) {
  console.error(`csp-hash: expected one inline script in index.html, found ${inline.length}`);
  process.exit(1);
}
const source = `sha256-${createHash("sha256").update(inline[0], "utf8").digest("base64")}`;
writeFileSync(join(dist, "csp-theme-hash.txt"), source);
console.log(`csp-hash: ${source}`);
