// Writes the SHA-256 source of the inline theme script of dist/index.html to
// dist/csp-theme-hash.txt ("sha256-<base64>"), for the shell's content-security policy.
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const dist = join(dirname(fileURLToPath(import.meta.url)), "..", "dist");
const html = readFileSync(join(dist, "index.html"), "utf8");
const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
if (inline.length !== 1) {
  console.error(`csp-hash: expected one inline script in index.html, found ${inline.length}`);
  process.exit(1);
}
const source = `sha256-${createHash("sha256").update(inline[0], "utf8").digest("base64")}`;
writeFileSync(join(dist, "csp-theme-hash.txt"), source);
console.log(`csp-hash: ${source}`);
