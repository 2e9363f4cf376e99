import { describe, expect, it } from "vitest";
import { barWidth, downloadLine, formatCount, formatDuration, formatSize, plural, progressLine } from "../src/format";
import { fill, texts } from "../src/texts";

const NB = "\u00a0";

describe("counts", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, `1${NB}000`],
    [1234567, `1${NB}234${NB}567`],
    [-4500, `-4${NB}500`],
  ])("%d -> %s", (n, shown) => expect(formatCount(n)).toBe(shown));
});

describe("plural forms of file", () => {
  const forms = texts.common.fileForms;
  it.each([
    [1, "1 файл"],
    [21, "21 файл"],
    [101, "101 файл"],
    [11, "11 файлов"],
    [111, "111 файлов"],
    [2, "2 файла"],
    [4, "4 файла"],
    [22, "22 файла"],
    [12, "12 файлов"],
    [14, "14 файлов"],
    [0, "0 файлов"],
    [5, "5 файлов"],
    [20, "20 файлов"],
    [25, "25 файлов"],
    [1.5, "1,5 файла"],
    [21000, `21${NB}000 файлов`],
    [1001, `1${NB}001 файл`],
  ])("%d -> %s", (n, shown) => expect(plural(n, forms)).toBe(shown));
});

describe("sizes", () => {
  it.each([
    [0, "1 КБ"],
    [100, "1 КБ"],
    [1536, "2 КБ"],
    [1048575, `1${NB}024 КБ`],
    [1048576, "1 МБ"],
    [1572864, "1,5 МБ"],
    [10 * 1048576 + 40000, "10 МБ"],
    [10 * 1048576 + 60000, "10,1 МБ"],
    [1073741824, "1 ГБ"],
    [1610612736, "1,5 ГБ"],
    [17179869184, "16 ГБ"],
  ])("%d bytes -> %s", (bytes, shown) => expect(formatSize(bytes)).toBe(shown));
});

describe("durations", () => {
  it.each([
    [-5, "0 с"],
    [0, "0 с"],
    [59.4, "59 с"],
    [59.6, "1 мин"],
    [89.6, "2 мин"],
    [3599, "1 ч 0 мин"],
    [3600, "1 ч 0 мин"],
    [5400, "1 ч 30 мин"],
    [7170, "2 ч 0 мин"],
  ])("%d s -> %s", (s, shown) => expect(formatDuration(s)).toBe(shown));
});

describe("download line and progress line", () => {
  it("groups the total and gives it its plural form", () => {
    expect(downloadLine(12, 340)).toBe("12 / 340 файлов");
    expect(downloadLine(1200, 2001)).toBe(`1200 / 2${NB}001 файл`);
  });

  it.each([
    [{ downloadSpeed: 1572864, etaSeconds: 95 }, "12 / 340 файлов · 1,5 МБ/с · осталось 2 мин"],
    [{ downloadSpeed: 0, etaSeconds: 95 }, "12 / 340 файлов · осталось 2 мин"],
    [{ downloadSpeed: null, etaSeconds: 0 }, "12 / 340 файлов"],
    [{ downloadSpeed: 2048, etaSeconds: 0 }, "12 / 340 файлов · 2 КБ/с"],
  ])("%o", (over, line) =>
    expect(progressLine({ totalFiles: 340, downloadedFiles: 12, ...over })).toBe(line),
  );
});

describe("progress bar width", () => {
  it.each([
    [-3, 0],
    [0, 0],
    [42.5, 42.5],
    [100, 100],
    [140, 100],
    [null, 0],
    [Number.NaN, 0],
  ])("%s -> %s", (p, w) => expect(barWidth(p)).toBe(w));
});

describe("texts", () => {
  it("fills named places and leaves unknown ones", () => {
    expect(fill(texts.play.running, { server: "Duskforge" })).toBe("Игра запущена · Duskforge");
    expect(fill(texts.common.digit, { n: 2, length: 6 })).toBe("Цифра 2 из 6");
    expect(fill("{a} {b}", { a: 1 })).toBe("1 {b}");
  });
});
