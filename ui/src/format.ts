import { fill, texts } from "./texts";

const NBSP = "\u00a0";
const GIB = 1073741824;
const MIB = 1048576;
const KIB = 1024;

/** Whole number with thousands grouped by a non-breaking space. */
export function formatCount(value: number): string {
  const n = Math.round(value);
  const sign = n < 0 ? "-" : "";
  const digits = String(Math.abs(n));
  return sign + digits.replace(/\B(?=(\d{3})+(?!\d))/g, NBSP);
}

/** The Russian plural category of a count: 0 one, 1 few, 2 many. */
export function pluralIndex(count: number): 0 | 1 | 2 {
  if (!Number.isInteger(count)) return 1;
  const n = Math.abs(count);
  const mod10 = n % 10;
  const mod100 = n % 100;
  if (mod10 === 1 && mod100 !== 11) return 0;
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14)) return 1;
  return 2;
}

/** "{count} {form}": 1 файл, 3 файла, 12 файлов. */
export function plural(count: number, forms: readonly [string, string, string]): string {
  const shown = Number.isInteger(count) ? formatCount(count) : formatDecimal(count, 1);
  return `${shown} ${forms[pluralIndex(count)]}`;
}

/** At most `digits` decimals, with a decimal comma. */
function formatDecimal(value: number, digits: number): string {
  const factor = 10 ** digits;
  const rounded = Math.round(value * factor) / factor;
  const whole = Math.trunc(rounded);
  const frac = Math.round(Math.abs(rounded - whole) * factor);
  const head = formatCount(whole);
  const sign = rounded < 0 && whole === 0 ? "-" : "";
  return frac === 0 ? sign + head : `${sign}${head},${String(frac).padStart(digits, "0")}`;
}

/** Bytes as КБ, МБ or ГБ. */
export function formatSize(bytes: number): string {
  if (bytes >= GIB) return `${formatDecimal(bytes / GIB, 1)} ГБ`;
  if (bytes < MIB) return `${formatCount(Math.max(1, Math.round(bytes / KIB)))} КБ`;
  return `${formatDecimal(bytes / MIB, 1)} МБ`;
}

/** Seconds as "{n} с", "{n} мин" or "{h} ч {m} мин". */
export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  if (s < 60) return `${s} с`;
  const minutes = Math.round(s / 60);
  if (minutes < 60) return `${minutes} мин`;
  return `${Math.floor(minutes / 60)} ч ${minutes % 60} мин`;
}

/** "12 / 340 файлов". */
export function downloadLine(downloaded: number, total: number): string {
  return `${Math.round(downloaded)} / ${plural(total, texts.common.fileForms)}`;
}

export interface ProgressLike {
  totalFiles: number;
  downloadedFiles: number;
  downloadSpeed: number | null;
  etaSeconds: number;
}

/** The download line, then the speed and the time left when they are known. */
export function progressLine(p: ProgressLike): string {
  const parts = [downloadLine(p.downloadedFiles, p.totalFiles)];
  if (p.downloadSpeed !== null && p.downloadSpeed > 0) {
    parts.push(fill(texts.play.speed, { size: formatSize(p.downloadSpeed) }));
  }
  if (p.etaSeconds > 0) parts.push(fill(texts.play.eta, { duration: formatDuration(p.etaSeconds) }));
  return parts.join(" · ");
}

/** Width of a progress bar in percent, clamped to 0-100. */
export function barWidth(percent: number | null | undefined): number {
  if (percent === null || percent === undefined || !Number.isFinite(percent)) return 0;
  return Math.min(100, Math.max(0, percent));
}
