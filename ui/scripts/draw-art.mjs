// Draws the brand mark and the two server arts as SVG and renders them with ImageMagick.
// Run: npm run art (needs `convert`). Output goes to public/, which the build copies as is.
// Where a picture is shown small the page loads a small copy scaled down from the full-size one,
// so the web process does not keep the full-size picture decoded for a thumbnail.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const work = mkdtempSync(join(tmpdir(), "halvane-art-"));

// Small deterministic generator so the output is the same on every run.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function markSvg() {
  const w = 703, h = 768, cx = w / 2;
  // A chamfered crest holding a split crystal with a glowing rift.
  const crest = `M ${cx} 24 L 660 170 L 660 520 L ${cx} 744 L 43 520 L 43 170 Z`;
  const inner = `M ${cx} 78 L 612 200 L 612 494 L ${cx} 688 L 91 494 L 91 200 Z`;
  const left = `M ${cx - 14} 150 L 210 330 L 262 560 L ${cx - 14} 640 Z`;
  const right = `M ${cx + 14} 150 L 493 330 L 441 560 L ${cx + 14} 640 Z`;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
  <defs>
    <linearGradient id="rim" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#f6a1b0"/><stop offset="0.5" stop-color="#d23b55"/><stop offset="1" stop-color="#6e1426"/>
    </linearGradient>
    <linearGradient id="body" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#2a2030"/><stop offset="1" stop-color="#120e15"/>
    </linearGradient>
    <linearGradient id="shardL" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#ffd2da"/><stop offset="0.45" stop-color="#f08397"/><stop offset="1" stop-color="#8e1f36"/>
    </linearGradient>
    <linearGradient id="shardR" x1="1" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#f4b8c4"/><stop offset="0.5" stop-color="#c43450"/><stop offset="1" stop-color="#5a1020"/>
    </linearGradient>
    <linearGradient id="rift" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#fff4f0" stop-opacity="0"/><stop offset="0.3" stop-color="#fff4f0"/>
      <stop offset="0.7" stop-color="#ffd9c8"/><stop offset="1" stop-color="#fff4f0" stop-opacity="0"/>
    </linearGradient>
    <filter id="glow" x="-50%" y="-20%" width="200%" height="140%"><feGaussianBlur stdDeviation="14"/></filter>
  </defs>
  <path d="${crest}" fill="url(#rim)"/>
  <path d="${inner}" fill="url(#body)"/>
  <path d="${left}" fill="url(#shardL)"/>
  <path d="${right}" fill="url(#shardR)"/>
  <path d="M ${cx - 14} 150 L 262 330 L ${cx - 14} 400 Z" fill="#ffffff" fill-opacity="0.22"/>
  <path d="M ${cx + 14} 150 L 441 330 L ${cx + 14} 400 Z" fill="#000000" fill-opacity="0.18"/>
  <rect x="${cx - 10}" y="110" width="20" height="560" fill="#ffe3d6" filter="url(#glow)"/>
  <rect x="${cx - 4}" y="120" width="8" height="540" fill="url(#rift)"/>
</svg>`;
}

function sceneSvg({ w, h, seed, sky, hills, glow, sparks }) {
  const r = rng(seed);
  const layers = hills.map((color, i) => {
    const base = h * (0.55 + i * 0.12);
    let d = `M 0 ${h} L 0 ${base}`;
    const steps = 14;
    for (let k = 0; k <= steps; k++) {
      const x = (w / steps) * k;
      const y = base - r() * h * (0.22 - i * 0.05) - (k % 3 === 0 ? h * 0.05 : 0);
      d += ` L ${x.toFixed(1)} ${y.toFixed(1)}`;
    }
    d += ` L ${w} ${h} Z`;
    return `<path d="${d}" fill="${color}"/>`;
  });
  const dots = Array.from({ length: 90 }, () => {
    const x = r() * w, y = r() * h * 0.8, s = 1 + r() * 3.5;
    return `<rect x="${x.toFixed(1)}" y="${y.toFixed(1)}" width="${s.toFixed(1)}" height="${s.toFixed(1)}" fill="${sparks}" fill-opacity="${(0.3 + r() * 0.7).toFixed(2)}" transform="rotate(45 ${x.toFixed(1)} ${y.toFixed(1)})"/>`;
  });
  const shards = Array.from({ length: 7 }, (_, i) => {
    const x = w * (0.12 + i * 0.13) + r() * 60, y = h * (0.12 + r() * 0.3), s = 14 + r() * 26;
    return `<path d="M ${x} ${y - s} L ${x + s * 0.45} ${y} L ${x} ${y + s * 1.4} L ${x - s * 0.45} ${y} Z" fill="${glow}" fill-opacity="0.55"/>`;
  });
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">
  <defs>
    <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
      ${sky.map((c, i) => `<stop offset="${i / (sky.length - 1)}" stop-color="${c}"/>`).join("")}
    </linearGradient>
    <radialGradient id="sun" cx="0.68" cy="0.5" r="0.45">
      <stop offset="0" stop-color="${glow}" stop-opacity="0.85"/><stop offset="1" stop-color="${glow}" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="rift" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#fff3ea" stop-opacity="0"/><stop offset="0.5" stop-color="#fff3ea" stop-opacity="0.9"/>
      <stop offset="1" stop-color="#fff3ea" stop-opacity="0"/>
    </linearGradient>
    <filter id="blur"><feGaussianBlur stdDeviation="18"/></filter>
  </defs>
  <rect width="${w}" height="${h}" fill="url(#sky)"/>
  <rect width="${w}" height="${h}" fill="url(#sun)"/>
  <rect x="${w * 0.68 - 30}" y="0" width="60" height="${h}" fill="${glow}" fill-opacity="0.5" filter="url(#blur)"/>
  <rect x="${w * 0.68 - 3}" y="0" width="6" height="${h}" fill="url(#rift)"/>
  ${shards.join("\n  ")}
  ${dots.join("\n  ")}
  ${layers.join("\n  ")}
</svg>`;
}

function render(svg, name, out, extra = []) {
  const src = join(work, `${name}.svg`);
  writeFileSync(src, svg);
  mkdirSync(dirname(out), { recursive: true });
  execFileSync("convert", ["-background", "none", src, ...extra, "-strip", out]);
  console.log(`drew ${out}`);
}

function shrink(from, out, extra) {
  execFileSync("convert", [from, ...extra, "-strip", out]);
  console.log(`drew ${out}`);
}

// The scene at full size for the backdrop and at twice the server list's 64x46 thumbnail.
function renderScene(name, scene) {
  const full = join(root, `public/servers/${name}.jpg`);
  render(sceneSvg(scene), name, full, ["-quality", "86"]);
  shrink(full, join(root, `public/servers/${name}-thumb.jpg`), ["-resize", "x92", "-quality", "86"]);
}

try {
  // Full size for the window icon; the page shows the mark at 96 px at most, so twice that.
  const mark = join(root, "public/brand/mark.png");
  render(markSvg(), "mark", mark);
  shrink(mark, join(root, "public/brand/mark-small.png"), ["-resize", "192x", "-depth", "8"]);
  renderScene("emberwild", {
    w: 1600, h: 636, seed: 7,
    sky: ["#1b0f1f", "#4a1a2c", "#a8433a", "#f0a05a"],
    hills: ["#3a1624", "#25101a", "#140a10"],
    glow: "#ffb36b", sparks: "#ffd08a",
  });
  renderScene("duskforge", {
    w: 1600, h: 635, seed: 23,
    sky: ["#0d0d1e", "#23204a", "#5b3566", "#d06a6e"],
    hills: ["#261d3a", "#181329", "#0c0a16"],
    glow: "#f08397", sparks: "#c9b8ff",
  });
} finally {
  rmSync(work, { recursive: true, force: true });
}
