// The avatar in the real browser: a small skin drawn by the browser itself, served in place of the
// site's skin, and the colours of the avatar's screenshot sampled block by block.
import assert from "node:assert/strict";

const FACE = [200, 50, 50];
const OVERLAY = [50, 100, 200];
const ELSEWHERE = [50, 200, 50];

/**
 * A PNG skin `width` pixels wide: the face region in FACE, the overlay region transparent but for a
 * 2 x 2 block at (3, 3) of the face in OVERLAY, everything else in ELSEWHERE.
 */
export async function skinPng(context, width) {
  const page = await context.newPage();
  try {
    const base64 = await page.evaluate(
      ([w, face, overlay, elsewhere]) => {
        const s = w / 64;
        const canvas = document.createElement("canvas");
        canvas.width = w;
        canvas.height = w / 2;
        const ctx = canvas.getContext("2d");
        const rgb = (c) => `rgb(${c.join(",")})`;
        ctx.fillStyle = rgb(elsewhere);
        ctx.fillRect(0, 0, w, w / 2);
        ctx.fillStyle = rgb(face);
        ctx.fillRect(8 * s, 8 * s, 8 * s, 8 * s);
        ctx.clearRect(40 * s, 8 * s, 8 * s, 8 * s);
        ctx.fillStyle = rgb(overlay);
        ctx.fillRect(43 * s, 11 * s, 2 * s, 2 * s);
        return canvas.toDataURL("image/png").split(",")[1];
      },
      [width, FACE, OVERLAY, ELSEWHERE],
    );
    return Buffer.from(base64, "base64");
  } finally {
    await page.close();
  }
}

/** Serves the skin (or a 404 when none) and a 404 or the given picture from the avatar host. */
export async function routeAvatar(page, { skin, picture }) {
  await page.route("https://avatars.halvane.net/**", (route) =>
    picture ? route.fulfill({ status: 200, contentType: "image/png", body: picture }) : route.fulfill({ status: 404 }),
  );
  await page.route("https://halvane.net/api/assets/skins/**", (route) =>
    skin ? route.fulfill({ status: 200, contentType: "image/png", body: skin }) : route.fulfill({ status: 404 }),
  );
}

// The RGB colour at the centre of each 8 x 8 block of a screenshot of the avatar.
async function blockColours(context, png) {
  const page = await context.newPage(); // a blank page: no policy stands between it and a data URL
  try {
    return await page.evaluate(async (base64) => {
      const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
      const bitmap = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext("2d");
      ctx.drawImage(bitmap, 0, 0);
      const step = bitmap.width / 8;
      const out = [];
      for (let y = 0; y < 8; y++) {
        const row = [];
        for (let x = 0; x < 8; x++) {
          const d = ctx.getImageData(Math.floor(x * step + step / 2), Math.floor(y * step + step / 2), 1, 1).data;
          row.push([d[0], d[1], d[2]]);
        }
        out.push(row);
      }
      return out;
    }, png.toString("base64"));
  } finally {
    await page.close();
  }
}

const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 6);

// Blocks the avatar's cut corners leave out of the picture.
const inCut = (x, y) => x + y < 2 || x + y > 12;

/** The avatar shows the skin's face with its overlay, each skin pixel as one sharp block. */
export async function expectSkinFace(page, context) {
  const avatar = page.locator(".avatar");
  // The skin arrives and is drawn after the page shows: look again until the face is there.
  let blocks;
  for (const deadline = Date.now() + 5000; Date.now() < deadline; ) {
    blocks = await blockColours(context, await avatar.screenshot());
    if (near(blocks[2][6], FACE)) break;
  }
  for (let y = 0; y < 8; y++)
    for (let x = 0; x < 8; x++) {
      if (inCut(x, y)) continue;
      const want = x >= 3 && x <= 4 && y >= 3 && y <= 4 ? OVERLAY : FACE;
      assert.ok(near(blocks[y][x], want), `face block (${x}, ${y}) is ${blocks[y][x]}, not ${want}`);
    }
  assert.equal(await page.locator(".avatar-face").evaluate((el) => getComputedStyle(el).imageRendering), "pixelated");
}

/** No skin either: the avatar shows its empty plate. */
export async function expectEmptyPlate(page, context) {
  // Both answers have come back, and the page has drawn a frame since.
  await page.waitForFunction(() => {
    const names = performance.getEntriesByType("resource").map((e) => e.name);
    return names.some((n) => n.includes("/api/assets/skins/")) && names.some((n) => n.includes("/avatars/"));
  });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const blocks = await blockColours(context, await page.locator(".avatar").screenshot());
  for (const colour of [blocks[3][3], blocks[4][5]])
    for (const drawn of [FACE, OVERLAY, ELSEWHERE]) assert.ok(!near(colour, drawn), `the plate shows ${colour}`);
}

/** The avatar host's picture is shown smoothly scaled, the face canvas hidden. */
export async function expectPicture(page) {
  await page.waitForFunction(() => document.querySelector(".avatar-img")?.hidden === false);
  assert.equal(await page.locator(".avatar-img").evaluate((el) => getComputedStyle(el).imageRendering), "auto");
  assert.equal(await page.locator(".avatar-face").isHidden(), true);
}
