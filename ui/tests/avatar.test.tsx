import { fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Avatar, drawFace } from "../src/components/Avatar";

// jsdom draws nothing: a context that records what is drawn stands in for the canvas's own.
function recordingContext() {
  const calls: unknown[][] = [];
  const ctx = {
    imageSmoothingEnabled: true,
    clearRect: (...a: number[]) => calls.push(["clearRect", ...a]),
    drawImage: (_img: unknown, ...a: number[]) => calls.push(["drawImage", ctx.imageSmoothingEnabled, ...a]),
  };
  return { ctx, calls };
}

// Images that load or fail when the test says so.
class TestImage {
  static made: TestImage[] = [];
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  src = "";
  constructor(public naturalWidth = 64) {
    TestImage.made.push(this);
  }
}

describe("skin face", () => {
  it.each([
    // width, then the face and the overlay source rectangles
    [64, [8, 8, 8, 8], [40, 8, 8, 8]],
    [128, [16, 16, 16, 16], [80, 16, 16, 16]],
    [32, [4, 4, 4, 4], [20, 4, 4, 4]],
  ])("a %i px skin: face, then overlay, unsmoothed onto a cleared 8 x 8 canvas", (width, face, overlay) => {
    const { ctx, calls } = recordingContext();
    const canvas = { getContext: () => ctx } as unknown as HTMLCanvasElement;
    drawFace(canvas, { naturalWidth: width } as HTMLImageElement);
    expect(calls).toEqual([
      ["clearRect", 0, 0, 8, 8],
      ["drawImage", false, ...face, 0, 0, 8, 8],
      ["drawImage", false, ...overlay, 0, 0, 8, 8],
    ]);
  });
});

describe("avatar", () => {
  let calls: unknown[][];
  beforeEach(() => {
    TestImage.made = [];
    const recording = recordingContext();
    calls = recording.calls;
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => recording.ctx as never);
    vi.stubGlobal("Image", TestImage);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  const parts = (container: HTMLElement) => ({
    img: container.querySelector("img")!,
    face: container.querySelector("canvas")!,
  });

  it("shows the skin face while the picture loads and when it fails, the picture once it has loaded", () => {
    const { container } = render(<Avatar nickname="Стив 1" />);
    const { img, face } = parts(container);
    expect(img.getAttribute("src")).toBe("https://avatars.halvane.net/avatars/%D0%A1%D1%82%D0%B8%D0%B2%201");
    expect(TestImage.made.map((i) => i.src)).toEqual(["https://halvane.net/api/assets/skins/%D0%A1%D1%82%D0%B8%D0%B2%201"]);
    expect([img.hidden, face.hidden]).toEqual([true, false]);
    TestImage.made[0].onload?.();
    expect(calls.filter((c) => c[0] === "drawImage")).toHaveLength(2);
    fireEvent.load(img);
    expect([img.hidden, face.hidden]).toEqual([false, true]);
    fireEvent.error(img);
    expect([img.hidden, face.hidden]).toEqual([true, false]);
  });

  it("leaves the canvas empty on the plate when neither the picture nor the skin loads", () => {
    const { container } = render(<Avatar nickname="Steve" />);
    const { img, face } = parts(container);
    fireEvent.error(img);
    TestImage.made[0].onerror?.();
    expect(calls).toEqual([]);
    expect([img.hidden, face.hidden]).toEqual([true, false]);
  });
});
